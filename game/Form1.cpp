#include "Form1.h"

#include "DesignFont.h"
#include "FormStyle.h"
#include "Module1.h"
#include "NoteTable.h"
#include "ScoreText.h"
#include "ShowScores.h"
#include "Twips.h"
#include "frmSetting.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Places and sizes in this design are twips; at 15 to the pixel the client area is 572 x 457 px.
// StartupProbe aims its clicks by the same numbers, so a moved button has to be moved there too.
constexpr int ClientWidth = 8580;
constexpr int ClientHeight = 6855;
constexpr int DesignLeft = 1755;
constexpr int DesignTop = 3030;
// The colour bytes run blue, green, red from the high end: full blue and green with no red. Read
// as RGB it would be yellow.
constexpr uint32_t Cyan = 0x00FFFF00;

constexpr ControlFont TitleFont{DesignFont::PGothic, 18};
constexpr ControlFont CommandFont{DesignFont::PGothic, 14.25, true};
constexpr ControlFont AnswerFont{DesignFont::PGothic, 24};

// Card k lies in row k div 9, column k mod 9 of the card frame.
constexpr ControlDesign CardDesign(int k) {
    const int column = k % 9;
    const int row = k / 9;
    // k must be 0 to 26, as there are three row tops. Card 13 is in row 1, column 4, at left 3540
    // and top 1500. The odd sizes differ by 15 twips, one pixel. Card 26 starts hidden because the
    // largest deal uses 26 cards, 0 to 25.
    const int width = (k <= 10 || (k >= 12 && k <= 14)) ? 780 : 765;
    const int height = k == 11 ? 1215 : 1200;
    return {.kind = ControlKind::Image, .name = "img_Card", .index = k, .container = "frm_Card",
            .left = 180 + 840 * column, .top = std::array{240, 1500, 2760}[row], .width = width,
            .height = height, .hidden = k == 26};
}

// The index is also the note number that a click plays and compares. White keys are 0 to 7 and
// black keys 8 to 12, so the level without semitones needs only the first eight notes.
constexpr ControlDesign WhiteKey(int index) {
    return {.kind = ControlKind::GraphicalButton, .name = "Btn_Kenban", .index = index,
            .container = "Frame2", .left = 180 + 420 * index, .top = 240, .width = 375,
            .height = 1395, .backColor = 0x00FFFFFF};
}

// k: the white key to the black key's left.
constexpr ControlDesign BlackKey(int index, int k) {
    // BlackKey(10, 3) starts at 1620 and so covers the gap between white keys 3 (up to 1815) and 4
    // (from 1860). The table skips k = 2 and k = 6, where a piano has no black key.
    return {.kind = ControlKind::GraphicalButton, .name = "Btn_Kenban", .index = index,
            .container = "Frame2", .left = 360 + 420 * k, .top = 240, .width = 375, .height = 855,
            .backColor = 0x00000000};
}

// Table order is stacking order (black keys above white) and focus order (the commands, then
// the keys by index).
std::vector<ControlDesign> Design() {
    std::vector<ControlDesign> table{
        {.kind = ControlKind::Label, .name = "Label1", .left = 360, .top = 120, .width = 3975,
         .height = 495, .caption = "Echomemo Ver1.2", .font = TitleFont, .transparent = true},
        {.kind = ControlKind::Label, .name = "Label2", .left = 6660, .top = 120, .width = 795,
         .height = 435, .caption = "回数", .font = TitleFont, .singleBorder = true,
         .transparent = true},
        {.kind = ControlKind::Label, .name = "Label3", .left = 7440, .top = 120, .width = 795,
         .height = 435, .caption = "0", .font = TitleFont, .singleBorder = true,
         .transparent = true},
        {.kind = ControlKind::Frame, .name = "frm_Card", .left = 360, .top = 660, .width = 7875,
         .height = 4155, .backColor = Cyan},
    };
    for (int k = 0; k < Form1::CardCount; ++k) {
        table.push_back(CardDesign(k));
    }
    // The indexes of Command1 are the cases of Command1_Click: 0 restarts, 1 quits, 2 switches the
    // hint.
    table.insert(table.end(), {
        {.kind = ControlKind::CommandButton, .name = "Command1", .index = 0, .left = 360,
         .top = 4980, .width = 1815, .height = 735, .caption = "はじめから",
         .tooltip = "ゲームをはじめからやり直します", .font = CommandFont},
        {.kind = ControlKind::CommandButton, .name = "Command1", .index = 1, .left = 360,
         .top = 5880, .width = 1815, .height = 735, .caption = "おしまい",
         .tooltip = "ｹﾞｰﾑを終わります", .font = CommandFont},
        {.kind = ControlKind::CommandButton, .name = "Command1", .index = 2, .left = 2580,
         .top = 5880, .width = 1815, .height = 735, .caption = "ヒントを出す",
         .tooltip = "ヒントが出ます。 ハイスコアは載りません", .font = CommandFont},
        {.kind = ControlKind::Label, .name = "lbl_Ans", .left = 2580, .top = 5040, .width = 1815,
         .height = 615, .font = AnswerFont, .singleBorder = true, .align = ControlAlign::Center,
         .transparent = true},
        {.kind = ControlKind::Frame, .name = "Frame2", .left = 4560, .top = 4860, .width = 3675,
         .height = 1755, .backColor = Cyan},
        WhiteKey(0), WhiteKey(1), WhiteKey(2), WhiteKey(3),
        WhiteKey(4), WhiteKey(5), WhiteKey(6), WhiteKey(7),
        BlackKey(8, 0), BlackKey(9, 1), BlackKey(10, 3), BlackKey(11, 4), BlackKey(12, 5),
    });
    return table;
}

QPixmap CardBack() {
    QPixmap picture(QStringLiteral(":/cardback.xpm"));
    if (picture.isNull()) {  // the pictures are not linked in: plain white cards
        picture = QPixmap(64, 96);
        picture.fill(Qt::white);
    }
    return picture;
}

// Uniform in [0, 1): the top 53 bits of a 64-bit draw.
double Draw(std::mt19937_64 &generator) {
    // A double holds 53 bits exactly, so the largest result is just below 1. NewGame depends on
    // that: times 13 and cut to an integer it gives at most 12.
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

// The hints leave out the minimise and maximise buttons, which suits a window of fixed size.
Form1::Form1(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Echomemo"));
    const QIcon icon(QStringLiteral(":/icon.xpm"));
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    auto *client = new QWidget(this);
    client->setFixedSize(Twips::ToPixels(ClientWidth), Twips::ToPixels(ClientHeight));
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, DesignColor(Cyan));
    client->setPalette(palette);
    // A plain child widget does not paint its palette's background unless told to.
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    const std::vector<ControlDesign> table = Design();
    // Everything below looks its widgets up in controls_, so this has to come first.
    controls_ = BuildForm(client, table);

    const QPixmap back = CardBack();
    for (int k = 0; k < CardCount; ++k) {
        img_Card(k)->setPixmap(back);
        // k is captured by value: the lambda runs long after the loop variable is gone.
        connect(img_Card(k), &DesignImage::clicked, this,
                [this, k] { img_Card_Click(static_cast<int16_t>(k)); });
    }
    for (int i = 0; i < KeyCount; ++i) {
        Btn_Kenban(i)->setAutoDefault(true);  // Enter presses the focused key, as Space does
        connect(Btn_Kenban(i), &QPushButton::clicked, this,
                [this, i] { Btn_Kenban_Click(static_cast<int16_t>(i)); });
    }
    for (int i = 0; i < 3; ++i) {
        Command1(i)->setAutoDefault(true);
        connect(Command1(i), &QPushButton::clicked, this,
                [this, i] { Command1_Click(static_cast<int16_t>(i)); });
    }
    BuildMenu();

    // Fixed border: the window is as large as its client area and the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    // The design place is the client area's: move the frame so that it lands there, with the
    // frame the platform reports for the window now made.
    winId();
    // The offset from the frame's corner to the client area, menu bar included. With a 25 px title
    // bar and a 20 px menu bar the frame goes 45 px higher than the design place.
    const QPoint clientInFrame =
        centralWidget()->mapTo(this, QPoint(0, 0)) + (geometry().topLeft() - frameGeometry().topLeft());
    move(QPoint(Twips::ToPixels(DesignLeft), Twips::ToPixels(DesignTop)) - clientInFrame);
    Command1(0)->setFocus(Qt::OtherFocusReason);
}

void Form1::BuildMenu() {
    mnuSetei_ = menuBar()->addMenu(QStringLiteral("各種設定"));
    mnuReStart_ = mnuSetei_->addAction(QStringLiteral("はじめから"));
    mnu_LevelMain_ = mnuSetei_->addMenu(QStringLiteral("レベル"));
    mnu_LevelMain_->setStyle(FormStyle::Shared());  // a check mark on the chosen level only
    mnu_Level_[0] = mnu_LevelMain_->addAction(QStringLiteral("半音無し（全８音）"));
    mnu_Level_[1] = mnu_LevelMain_->addAction(QStringLiteral("半音あり（全１３音）"));
    mnuSukoa_ = mnuSetei_->addAction(QStringLiteral("スコアを見る"));
    mnuQuit_ = mnuSetei_->addAction(QStringLiteral("終了"));

    connect(mnuReStart_, &QAction::triggered, this, [this] { mnuReStart_Click(); });
    for (int i = 0; i < 2; ++i) {
        QAction *item = mnu_Level_[static_cast<std::size_t>(i)];
        item->setCheckable(true);
        item->setChecked(i == 0);
        connect(item, &QAction::triggered, this, [this, item, i] {
            // The toolkit has already flipped the mark; the procedure moves it after the deal.
            item->setChecked(!item->isChecked());
            mnu_Level_Click(static_cast<int16_t>(i));
        });
    }
    connect(mnuSukoa_, &QAction::triggered, this, [this] { mnuSukoa_Click(); });
    connect(mnuQuit_, &QAction::triggered, this, [this] { mnuQuit_Click(); });
}

// Loading comes first, so the volume dialog is answered and the cards are dealt before the main
// window appears.
void Form1::Start() {
    Form_Load();
    show();
}

QString Form1::ScoreFilePath() {
    // The folder as the bytes of the program's own path: a folder name that is not UTF-8 still
    // holds its own score file (as text it would be lost, and the file land at the root).
    QByteArray folder;
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof exe) {
        folder = QByteArray(exe, length);
        folder.truncate(folder.lastIndexOf('/') + 1);
    }
    if (folder.isEmpty()) {
        folder = QFile::encodeName(QCoreApplication::applicationDirPath()) + '/';
    }
    return ScoreText::PathFromBytes(folder + "Echomemo.INI");
}

// Without sound it returns after the message, with no volume dialog and no deal; Start still shows
// the window.
void Form1::Form_Load() {
    if (Module1::sndInit(static_cast<uintptr_t>(winId()), -1) == 0) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Echomemo"),
                        QStringLiteral("DirectSound が使えません。"), QMessageBox::Ok);
        box.exec();
        return;
    }
    {
        frmSetting dialog;
        dialog.Form_Load();
        dialog.exec();
    }
    Level = 0;
    CenterOnScreen(this);
    NewGame();
}

void Form1::Form_Unload(int16_t &Cancel) {
    Module1::sndQuit();
    Cancel = 0;
}

// unloaded_ makes sndQuit run once even if a second close event arrives, and it ends a deal that
// is still pumping events.
void Form1::closeEvent(QCloseEvent *event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    int16_t Cancel = 0;
    Form_Unload(Cancel);
    unloaded_ = true;
    event->accept();
}

// Resets the game, then gives each card a random note, drawing again when that note is already on
// two cards. There are twice as many cards as notes, so every note ends up on exactly two, and a
// free note is left for each card still to be dealt.
void Form1::NewGame() {
    if (unloaded_) {
        return;
    }
    // processEvents below may run a click that starts another deal inside this one. The inner deal
    // raises the serial, and the outer one then returns without writing over its cards.
    const unsigned deal = ++dealSerial_;
    GameState &g = state_;
    g.PairsNamed = 0;
    g.TurnState = 0;
    g.HintOn = False;
    g.Tries = 0;
    Label(3)->setText(QStringLiteral("0"));
    Command1(2)->setText(QStringLiteral("ヒントを出す"));
    lbl_Ans()->setText(QString());
    g.HintUsed = False;
    // Values out of range stand for "none": notes end at 12 and cards at 25. A PendingNote of 13
    // is not below NoteCount on either level, so no pair is waiting.
    g.FirstNote = 27;
    g.FirstCard = 27;
    g.PendingNote = 13;
    std::array<int16_t, 14> NoteUses{};
    // Hides all 26, because a game of 16 cards may follow one of 26.
    for (int k = 0; k <= 25; ++k) {
        img_Card(k)->hide();
    }
    std::mt19937_64 generator(static_cast<uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));

    int cards = 0;
    switch (Level) {
    case 0:
        g.NoteCount = 8;
        cards = 16;
        break;
    case 1:
        g.NoteCount = 13;
        cards = 26;
        break;
    default:
        return;
    }
    const int16_t M = g.NoteCount;
    // Set to 0 before events are handled again, so a click cannot reach a card that has no note
    // from this deal.
    dealtCards_ = 0;
    for (int k = 0; k < cards; ++k) {
        img_Card(k)->show();
    }

    // Counts deals nested through processEvents; both ways out of the loop have to lower it again.
    ++dealDepth_;
    for (int k = 0; k < cards; ++k) {
        bool accepted = false;
        while (!accepted) {
            // With M = 8 a draw of 0.99 gives 7.92, cut to note 7.
            const auto v = static_cast<int16_t>(Draw(generator) * M);
            if (NoteUses[static_cast<std::size_t>(v)] < 2) {
                g.CardNote[static_cast<std::size_t>(k)] = v;
                ++NoteUses[static_cast<std::size_t>(v)];
                // Cards are dealt in index order, so this is also the limit below which
                // img_Card_Click accepts a card.
                dealtCards_ = k + 1;
                accepted = true;
            }
            // Runs once per draw, rejected ones included, so the window answers while the last
            // cards wait for a note that is still free.
            QCoreApplication::processEvents();
            if (unloaded_ || dealSerial_ != deal) {  // closed, or a newer deal took over
                --dealDepth_;
                return;
            }
        }
    }
    --dealDepth_;
}

void Form1::PlayNote(int16_t noteNumber) {
    const NoteRow *row = FindNote(noteNumber);
    if (row == nullptr) {
        return;
    }
    // The named array keeps the characters alive until sndPlay returns.
    const QByteArray bytes = QString::fromLatin1(row->noteString).toLocal8Bit();
    Module1::sndPlay(bytes.constData());
}

void Form1::ShowNoteName(int16_t noteNumber) {
    const NoteRow *row = FindNote(noteNumber);
    if (row == nullptr) {
        return;
    }
    lbl_Ans()->setText(QString::fromUtf8(row->name));
}

void Form1::ShowTries() {
    Label(3)->setText(QString::number(state_.Tries));
}

// Held at the largest 16-bit value rather than wrapping.
void Form1::CountTry() {
    if (state_.Tries < TriesLimit) {
        ++state_.Tries;
    }
    ShowTries();
}

// TurnState 0 takes the first card of a turn, 1 the second. A turned card is hidden, so it cannot
// be clicked again and matched with itself.
void Form1::img_Card_Click(int16_t Index) {
    if (Index < 0 || Index >= dealtCards_) {
        return;  // no note of this deal yet
    }
    GameState &g = state_;
    // On level 0 a waiting pair has PendingNote 0 to 7; once it is answered the value is 8, and
    // the cards work again.
    if ((Level == 0 && g.PendingNote < 8) || (Level == 1 && g.PendingNote < 13)) {
        return;  // a pair waits to be named
    }
    const int16_t note = g.CardNote[static_cast<std::size_t>(Index)];
    if (g.HintOn == True) {
        ShowNoteName(note);
    } else {
        lbl_Ans()->setText(QString());
    }
    if (g.TurnState == 0) {
        img_Card(Index)->hide();
        PlayNote(note);
        g.FirstNote = note;
        g.FirstCard = Index;
        g.PairCards[0] = Index;
        g.TurnState = 1;
    } else if (g.TurnState == 1) {
        PlayNote(note);
        if (note == g.FirstNote) {
            // No try is counted for a match here; the key that names the note counts it.
            img_Card(Index)->hide();
            g.PendingNote = note;
            g.PairCards[1] = Index;
        } else {
            // Only the first card has to come back, as the second was heard but not hidden.
            img_Card(g.FirstCard)->show();
            CountTry();
        }
        g.TurnState = 0;
    }
}

void Form1::Btn_Kenban_Click(int16_t Index) {
    GameState &g = state_;
    if (g.HintOn == True) {
        ShowNoteName(Index);
    }
    // No pair is waiting, so the keys can be played freely without costing a try.
    if (g.PendingNote >= g.NoteCount) {
        PlayNote(Index);
        return;
    }
    PlayNote(Index);
    CountTry();
    if (Index == g.PendingNote) {
        ShowNoteName(Index);
        ++g.PairsNamed;
        // Tried only after the last pair, and only if HintUsed has stayed False since the deal.
        if (g.PairsNamed == g.NoteCount && g.HintUsed == False) {
            try {
                scores_.show(static_cast<int32_t>(g.Tries), QStringLiteral("Echomemo"),
                             ScoreFilePath());
            } catch (...) {
                // A failing score table costs the player nothing but the table.
            }
        }
    } else {
        // After a wrong key both cards return, and the pair has to be found again.
        img_Card(g.PairCards[0])->show();
        img_Card(g.PairCards[1])->show();
    }
    // Cleared after a right or a wrong key alike, so each found pair gets one answer.
    g.PendingNote = g.NoteCount;
}

void Form1::Command1_Click(int16_t Index) {
    GameState &g = state_;
    // Set for every button, but a restart clears it again in NewGame. After the hint button it
    // stays, even when the hint is switched off, and keeps this game out of the score table.
    g.HintUsed = True;
    switch (Index) {
    case 0:
        NewGame();
        break;
    case 1:
        close();
        break;
    case 2:
        if (g.HintOn == False) {
            g.HintOn = True;
            Command1(2)->setText(QStringLiteral("ヒントを消す"));
        } else {
            g.HintOn = False;
            lbl_Ans()->setText(QString());
            Command1(2)->setText(QStringLiteral("ヒントを出す"));
        }
        break;
    default:
        break;
    }
}

void Form1::mnuReStart_Click() {
    Command1_Click(0);
}

void Form1::mnuQuit_Click() {
    Command1_Click(1);
}

void Form1::mnu_Level_Click(int16_t Index) {
    if (Index != 0 && Index != 1) {
        return;
    }
    // Set before the restart, because NewGame reads it to choose 8 or 13 notes.
    Level = Index;
    Command1_Click(0);
    if (unloaded_ || Level != Index) {
        return;  // closed during the deal, or a later choice took over and set its own mark
    }
    // Moves the mark by hand: 1 - Index is the other of the two items.
    mnu_Level_[static_cast<std::size_t>(1 - Index)]->setChecked(false);
    mnu_Level_[static_cast<std::size_t>(Index)]->setChecked(true);
}

void Form1::mnuSukoa_Click() {
    try {
        scores_.view(QStringLiteral("Echomemo"), ScoreFilePath());
    } catch (...) {
        // An unreadable table shows nothing; the game goes on.
    }
}

DesignImage *Form1::img_Card(int index) const {
    return controls_.get<DesignImage>("img_Card", index);
}

QPushButton *Form1::Btn_Kenban(int index) const {
    return controls_.get<QPushButton>("Btn_Kenban", index);
}

QPushButton *Form1::Command1(int index) const {
    return controls_.get<QPushButton>("Command1", index);
}

// The number is part of the control's name, not an index: Label(3) finds "Label3", the counter of
// tries.
QLabel *Form1::Label(int number) const {
    return controls_.get<QLabel>("Label" + std::to_string(number));
}

QLabel *Form1::lbl_Ans() const {
    return controls_.get<QLabel>("lbl_Ans");
}

QWidget *Form1::frm_Card() const {
    return controls_.find("frm_Card");
}

QWidget *Form1::Frame2() const {
    return controls_.find("Frame2");
}

QAction *Form1::mnu_Level(int index) const {
    // at() throws on an index outside the range, where [] would not check.
    return mnu_Level_.at(static_cast<std::size_t>(index));
}
