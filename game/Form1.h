// The main window: the card board, the tries counter, the commands, the keyboard and the menu,
// with the game's state and its event procedures.
#pragma once

#include "FormDesign.h"
#include "ShowScores.h"

#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int16_t True = -1;
    static constexpr int16_t False = 0;
    static constexpr int CardCount = 27;
    static constexpr int KeyCount = 13;
    static constexpr int16_t TriesLimit = 32767;

    // Everything of one game but the level; all 0 until the first deal.
    struct GameState {
        std::array<int16_t, CardCount> CardNote{};
        int16_t PairsNamed = 0;
        int16_t FirstNote = 0;
        int16_t TurnState = 0;
        int16_t FirstCard = 0;
        int16_t PendingNote = 0;
        std::array<int16_t, 3> PairCards{};
        int16_t HintOn = False;
        int16_t Tries = 0;
        int16_t HintUsed = False;
        int16_t NoteCount = 0;
    };

    // The high-score table's two entries; the real table unless replaced.
    struct ScoreTable {
        std::function<void(int32_t score, const QString &title, const QString &file)> show;
        std::function<void(const QString &title, const QString &file)> view;
    };

    explicit Form1(QWidget *parent = nullptr);

    void SetScoreTable(ScoreTable table) { scores_ = std::move(table); }

    // Loads the window (sound, volume dialog, first deal) and then shows it.
    void Start();

    // Read by the score table each time it reads or writes an entry.
    int16_t Level = 0;

    const GameState &state() const { return state_; }
    // True while a deal is running (its events may run in between its draws).
    bool dealing() const { return dealDepth_ > 0; }
    // The score file: the program's folder and Echomemo.INI.
    static QString ScoreFilePath();

    // Event procedures.
    void Form_Load();
    void Form_Unload(int16_t &Cancel);
    void NewGame();
    void PlayNote(int16_t noteNumber);
    void ShowNoteName(int16_t noteNumber);
    void img_Card_Click(int16_t Index);
    void Btn_Kenban_Click(int16_t Index);
    void Command1_Click(int16_t Index);
    void mnuReStart_Click();
    void mnu_Level_Click(int16_t Index);
    void mnuSukoa_Click();
    void mnuQuit_Click();

    // Controls, by their design names.
    DesignImage *img_Card(int index) const;
    QPushButton *Btn_Kenban(int index) const;
    QPushButton *Command1(int index) const;
    QLabel *Label(int number) const;  // Label1 to Label3
    QLabel *lbl_Ans() const;
    QWidget *frm_Card() const;
    QWidget *Frame2() const;
    QMenu *mnuSetei() const { return mnuSetei_; }
    QAction *mnuReStart() const { return mnuReStart_; }
    QMenu *mnu_LevelMain() const { return mnu_LevelMain_; }
    QAction *mnu_Level(int index) const;
    QAction *mnuSukoa() const { return mnuSukoa_; }
    QAction *mnuQuit() const { return mnuQuit_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu();
    void ShowTries();
    void CountTry();

    FormControls controls_;
    GameState state_;
    ScoreTable scores_{&::ShowScores, &::ShowScoresView};
    QMenu *mnuSetei_ = nullptr;
    QAction *mnuReStart_ = nullptr;
    QMenu *mnu_LevelMain_ = nullptr;
    std::array<QAction *, 2> mnu_Level_{};
    QAction *mnuSukoa_ = nullptr;
    QAction *mnuQuit_ = nullptr;

    // Events run between the draws of a deal: a newer deal takes over from the running one,
    // cards not dealt yet take no part in play, and nothing is touched once the window closed.
    unsigned dealSerial_ = 0;
    int dealDepth_ = 0;
    int dealtCards_ = 0;  // cards below this index hold a note of the latest deal
    bool unloaded_ = false;
};
