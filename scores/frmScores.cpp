#include "frmScores.h"

#include "DesignFont.h"
#include "FormDesign.h"
#include "SCORE1.h"
#include "ScoreMessages.h"
#include "Twips.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QValidator>

namespace {

// Sizes and positions here are in twips and go through Twips::ToPixels; at 15 twips to a pixel the
// client area is 282 by 228.
constexpr int ClientWidth = 4230;
constexpr int ClientHeight = 3420;
constexpr uint32_t BackColor = 0x00FFFF00;
constexpr uint32_t ListBack = 0x0080FFFF;
constexpr uint32_t ListText = 0x000000FF;
constexpr int ViewModeMargin = 900;  // below btnOK's top, in view mode
constexpr int NameLimit = 20;

constexpr ControlFont Heading{DesignFont::Gothic, 21.75, true};
constexpr ControlFont ColumnHead{DesignFont::Gothic, 12, true};
constexpr ControlFont Body{DesignFont::Gothic, 9.75, true};

// Table order is the tab order: the name box first, so entry mode opens with the focus there.
// btnOK comes after txtName and so lies over it.
const ControlDesign Design[] = {
    {.kind = ControlKind::LineEdit, .name = "txtName", .left = 120, .top = 2460, .width = 2505,
     .height = 360, .font = Body},
    {.kind = ControlKind::ListBox, .name = "lstNames", .left = 120, .top = 1140, .width = 2505,
     .height = 1200, .font = Body, .backColor = ListBack, .foreColor = ListText},
    {.kind = ControlKind::ListBox, .name = "lstScores", .left = 2760, .top = 1140, .width = 1365,
     .height = 1200, .font = Body, .backColor = ListBack, .foreColor = ListText},
    {.kind = ControlKind::LineEdit, .name = "txtScore", .left = 2760, .top = 2460, .width = 1365,
     .height = 360, .font = Body},
    {.kind = ControlKind::CommandButton, .name = "btnOK", .left = 1440, .top = 2460, .width = 1185,
     .height = 375, .caption = "&OK"},
    {.kind = ControlKind::CommandButton, .name = "btnNewScore", .left = 1440, .top = 2940,
     .width = 1185, .height = 375, .caption = "&OK"},
    {.kind = ControlKind::Label, .name = "Label1", .left = 120, .top = 780, .width = 2475,
     .height = 315, .caption = "プレーヤー", .font = ColumnHead, .singleBorder = true,
     .align = ControlAlign::Center, .transparent = true},
    {.kind = ControlKind::Label, .name = "Label2", .left = 2760, .top = 780, .width = 1335,
     .height = 315, .caption = "スコア", .font = ColumnHead, .singleBorder = true,
     .align = ControlAlign::Center, .transparent = true},
    {.kind = ControlKind::Label, .name = "Label3", .left = 120, .top = 180, .width = 3975,
     .height = 495, .caption = "ハイスコア", .font = Heading, .singleBorder = true,
     .align = ControlAlign::Center, .transparent = true},
};

// The name box's limit counts characters, not UTF-16 units: a character outside the BMP (an
// emoji) is taken whole or refused whole, never cut in half.
class NameLength : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override {
        return QStringView(input).toUcs4().size() <= NameLimit ? Acceptable : Invalid;
    }
};

// Enter in the name box presses the default button, so the default has to follow whichever of the
// two buttons is shown in the current mode.
void MakeDefault(QPushButton *chosen, QPushButton *other) {
    other->setDefault(false);
    chosen->setDefault(true);
}

}  // namespace

// Customizing the hints and asking for the title alone leaves out the close button, in keeping
// with the Esc handling in keyPressEvent.
frmScores::frmScores(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmScores"));
    setWindowTitle(QStringLiteral("High Scores"));
    setFont(DesignFont::Make(DesignFont::SansSerif, 8.25, true));
    QPalette back = palette();
    back.setColor(QPalette::Window, DesignColor(BackColor));
    setPalette(back);
    setAutoFillBackground(true);
    setFixedSize(Twips::ToPixels(ClientWidth), Twips::ToPixels(ClientHeight));

    // The names asked for below must match the .name entries in Design.
    const FormControls controls = BuildForm(this, Design);
    Label1 = controls.get<QLabel>("Label1");
    Label2 = controls.get<QLabel>("Label2");
    Label3 = controls.get<QLabel>("Label3");
    lstNames = controls.get<QListWidget>("lstNames");
    lstScores = controls.get<QListWidget>("lstScores");
    txtName = controls.get<QLineEdit>("txtName");
    txtScore = controls.get<QLineEdit>("txtScore");
    btnOK = controls.get<QPushButton>("btnOK");
    btnNewScore = controls.get<QPushButton>("btnNewScore");
    MakeDefault(btnOK, btnNewScore);

    connect(btnOK, &QPushButton::clicked, this, &frmScores::btnOK_Click);
    connect(btnNewScore, &QPushButton::clicked, this, &frmScores::btnNewScore_Click);
    // Must stay last: Form_Load uses the control pointers and may hide controls or change the
    // default button set above.
    Form_Load();
}

void frmScores::Form_Load() {
    CenterOnScreen(this);
    setWindowTitle(SCORE1::ScoreTitle);
    FillScoreLists();
    if (SCORE1::ViewOnly != 0) {
        ShowViewMode();
        return;
    }
    btnOK->hide();
    MakeDefault(btnNewScore, btnOK);
    txtName->clear();
    txtName->setValidator(new NameLength(txtName));
    txtScore->setText(QString::number(SCORE1::NewScore));
    txtScore->setReadOnly(true);
}

void frmScores::FillScoreLists() {
    // Cleared for a table of no entries too, so after an entry the lists show the table as it
    // is even when the file no longer holds one.
    lstNames->clear();
    lstScores->clear();
    const int count = SCORE1::ScoreCount;
    for (int place = 1; place <= count; ++place) {
        lstNames->addItem(SCORE1::ScoreTable[place].EntryName);
        lstScores->addItem(QString::number(SCORE1::ScoreTable[place].EntryScore));
    }
}

void frmScores::btnNewScore_Click() {
    // A click already queued (a mnemonic's delayed click, say) after the entry was stored.
    if (btnNewScore->isHidden()) {
        return;
    }
    const QString name = txtName->text();
    const int32_t score = txtScore->text().toInt();
    QString failure;
    try {
        if (!SCORE1::AddScore(name, score)) {
            failure = ScoreNotStoredText(SCORE1::ScoreFile);
        }
    } catch (const ScoreLoadError &error) {
        failure = ScoreUnreadableText(SCORE1::ScoreFile, error);
    }
    FillScoreLists();
    ShowViewMode();
    // Told over the table as the file holds it, once the entry can no longer be clicked again.
    if (!failure.isEmpty()) {
        TellScoreMessage(this, SCORE1::ScoreTitle, failure);
    }
}

// Reached from Form_Load before the dialog is shown, and from btnNewScore_Click while it is open.
void frmScores::ShowViewMode() {
    txtName->hide();
    txtScore->hide();
    btnNewScore->hide();
    btnOK->show();
    MakeDefault(btnOK, btnNewScore);
    // The outer height (title bar and frame included); the edges stay where they are.
    const auto fit = [this, outer = btnOK->y() + Twips::ToPixels(ViewModeMargin)] {
        // The frame is taken off because setFixedHeight sets the client height: an outer height of
        // 224 with a 30-pixel title bar and a 1-pixel bottom edge gives 193.
        const QMargins frame = FrameMargins(this);
        setFixedHeight(outer - frame.top() - frame.bottom());
    };
    fit();
    // A window not yet shown may not have its real frame margins, so the same fit is also handed
    // to WhenFramed.
    if (!isVisible()) {
        WhenFramed(this, fit);
    }
    repaint();
}

void frmScores::btnOK_Click() {
    accept();
}

// Esc must not close the dialog: the only way on is its OK button.
void frmScores::keyPressEvent(QKeyEvent *event) {
    // QDialog would answer Esc by rejecting the dialog; other keys still reach it below, including
    // Enter for the default button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
