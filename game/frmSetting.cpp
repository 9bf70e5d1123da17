/*
 * Builds the volume dialog from a four-row table and answers its two buttons. The constructor
 * creates the controls and routes both clicks to Command1_Click, where index 0 sends the test
 * scale to the tone player and index 1 closes the dialog. Centring waits for Form_Load, which the
 * constructor does not call.
 */
#include "frmSetting.h"

#include "DesignFont.h"
#include "Module1.h"
#include "Twips.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QString>

#include <array>

namespace {

// In twips: the client area comes to 243 by 122 pixels.
constexpr int ClientWidth = 3645;
constexpr int ClientHeight = 1830;

constexpr ControlFont LabelFont{DesignFont::PGothic, 12};

constexpr std::array<ControlDesign, 4> Design{{
    {.kind = ControlKind::Label, .name = "Label1", .left = 360, .top = 120, .width = 3015,
     .height = 435, .caption = "音の大きさを調整して下さい", .font = LabelFont,
     .align = ControlAlign::Center},
    {.kind = ControlKind::Label, .name = "Label2", .left = 360, .top = 540, .width = 3015,
     .height = 375, .caption = "よければＯＫを押して下さい。", .font = LabelFont,
     .align = ControlAlign::Center},
    {.kind = ControlKind::CommandButton, .name = "Command1", .index = 0, .left = 300,
     .top = 1080, .width = 1155, .height = 555, .caption = "音を出す"},
    {.kind = ControlKind::CommandButton, .name = "Command1", .index = 1, .left = 2280,
     .top = 1080, .width = 1155, .height = 555, .caption = "ＯＫ"},
}};

}  // namespace

frmSetting::frmSetting(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Form2"));
    setFixedSize(Twips::ToPixels(ClientWidth), Twips::ToPixels(ClientHeight));
    controls_ = BuildForm(this, Design);
    for (int i = 0; i < 2; ++i) {
        // Used without a null check, so the table must keep Command1 rows 0 and 1.
        QPushButton *button = Command1(i);
        // Enter presses the focused button, and only that one: the dialog has no default.
        button->setAutoDefault(false);
        button->setDefault(false);
        // Captures i by value, since the loop variable is gone by the time a click arrives.
        connect(button, &QPushButton::clicked, this,
                [this, i] { Command1_Click(static_cast<int16_t>(i)); });
    }
    Command1(0)->setFocus(Qt::OtherFocusReason);
}

QPushButton *frmSetting::Command1(int index) const {
    return controls_.get<QPushButton>("Command1", index);
}

void frmSetting::Form_Load() {
    CenterOnScreen(this);
}

void frmSetting::Command1_Click(int16_t Index) {
    switch (Index) {
    case 0: {
        const QByteArray bytes = QString::fromLatin1(TestScale).toLocal8Bit();
        Module1::sndPlay(bytes.constData());
        break;
    }
    case 1:
        close();  // the scale plays on
        break;
    default:
        break;
    }
}

void frmSetting::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // QDialog's own handler would close the dialog on Escape, so the key must not reach it.
        event->ignore();  // no cancel button
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter does nothing when the focus is on no push button.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            button->click();
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
