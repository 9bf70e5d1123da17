// Helpers for the window tests: the stand-in tone player's log, modal dialogs, clicks that go
// where a user's click would.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The stand-in library appends one line per call to this file.
class StubLog {
public:
    static const std::string &path() {
        static const std::string p = [] {
            std::string file = "/tmp/echomemo-stub-" + std::to_string(::getpid()) + ".log";
            ::setenv("PITCHLET_STUB_LOG", file.c_str(), 1);
            return file;
        }();
        // Registered after p is made, so it runs before p is destroyed.
        static const bool removedAtExit = std::atexit([] { std::remove(path().c_str()); }) == 0;
        (void)removedAtExit;
        return p;
    }

    static void clear() {
        QFile::remove(QString::fromStdString(path()));
    }

    static std::vector<std::string> lines() {
        std::vector<std::string> result;
        QFile file(QString::fromStdString(path()));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                result.push_back(line.toStdString());
            }
        }
        return result;
    }

    // The bytes handed to sndPlay, each with its NUL.
    static std::vector<QByteArray> plays() {
        std::vector<QByteArray> result;
        for (const std::string &line : lines()) {
            if (line.rfind("sndPlay ", 0) == 0) {
                result.push_back(QByteArray::fromHex(QByteArray::fromStdString(line.substr(8))));
            }
        }
        return result;
    }

    static int count(const std::string &routine) {
        int n = 0;
        for (const std::string &line : lines()) {
            n += line == routine || line.rfind(routine + " ", 0) == 0;
        }
        return n;
    }
};

// A note string as sndPlay must receive it: its characters and a NUL.
inline QByteArray WithNul(const char *text) {
    return QByteArray(text, static_cast<int>(std::char_traits<char>::length(text) + 1));
}

// Watches for modal windows while alive; hands each new one to the action once.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget *)> action) : action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != last_ && modal->isVisible()) {
                last_ = modal;
                seen.push_back(modal->metaObject()->className());
                action_(modal);
            }
        });
        timer_.start(5);
    }

    std::vector<std::string> seen;

private:
    std::function<void(QWidget *)> action_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// Runs `calls` answering every message box with OK as it opens, after writing its caption and
// text to stderr as "[box CAPTION] TEXT", for a death test to match.
inline void AnsweringMessageBoxes(const std::function<void()> &calls) {
    ModalWatcher watcher([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box != nullptr) {
            std::fprintf(stderr, "[box %s] %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
        }
    });
    calls();
}

// A left click where the user would click on the target's centre (or at a point of it):
// whatever control lies on top there receives it, and a hidden control receives nothing.
inline void ClickThrough(QWidget *window, QWidget *target, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) {
        at = target->rect().center();
    }
    const QPoint p = target->mapTo(window, at);
    QWidget *hit = window->childAt(p);
    if (hit == nullptr) {
        hit = window;
    }
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, p));
}
