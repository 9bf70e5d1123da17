// A shown main window with a recording score table, for tests that skip the start-up.
#pragma once

#include "Form1.h"
#include "GameTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

struct ScoreCall {
    int32_t score;
    QString title;
    QString file;
};

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        StubLog::path();
        StubLog::clear();
        form.SetScoreTable({[this](int32_t score, const QString &title, const QString &file) {
                                shown.push_back({score, title, file});
                                if (scoresThrow) {
                                    throw std::runtime_error("score file unreadable");
                                }
                            },
                            [this](const QString &title, const QString &file) {
                                viewed.push_back({1000, title, file});
                                if (scoresThrow) {
                                    throw std::runtime_error("score file unreadable");
                                }
                            }});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void Deal(int16_t level) {
        form.Level = level;
        form.NewGame();
    }

    const Form1::GameState &g() const { return form.state(); }

    // The two cards of a note in the current deal.
    std::pair<int, int> CardsOf(int16_t note) const {
        int first = -1;
        for (int k = 0; k < 2 * g().NoteCount; ++k) {
            if (g().CardNote[static_cast<std::size_t>(k)] == note) {
                if (first < 0) {
                    first = k;
                } else {
                    return {first, k};
                }
            }
        }
        throw std::logic_error("note not dealt twice");
    }

    // Two cards of different notes.
    std::pair<int, int> Mismatch() const {
        const auto [a, a2] = CardsOf(0);
        const auto [b, b2] = CardsOf(1);
        (void)a2;
        (void)b2;
        return {a, b};
    }

    void Card(int k) { ClickThrough(&form, form.img_Card(k)); }
    // Low on the key, below the black keys that lie over the white ones.
    void Key(int i) {
        QWidget *key = form.Btn_Kenban(i);
        ClickThrough(&form, key, QPoint(key->width() / 2, key->height() - 8));
    }
    void Command(int i) { ClickThrough(&form, form.Command1(i)); }

    // Turns a note's two cards: the pair then waits to be named.
    void WaitPair(int16_t note) {
        const auto [a, b] = CardsOf(note);
        Card(a);
        Card(b);
    }

    // Finds a pair and names it right.
    void NamePair(int16_t note) {
        const auto [a, b] = CardsOf(note);
        Card(a);
        Card(b);
        Key(note);
    }

    QString Counter() const { return form.Label(3)->text(); }
    QString Answer() const { return form.lbl_Ans()->text(); }

    Form1 form;
    std::vector<ScoreCall> shown;
    std::vector<ScoreCall> viewed;
    bool scoresThrow = false;
};
