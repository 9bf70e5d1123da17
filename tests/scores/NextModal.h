// Acting on a modal dialog from inside the modal loop that shows it.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Runs `act` on the next modal dialog that `open` starts; a dialog left open is closed.
inline void OnNextModal(const std::function<void()> &open, const std::function<void(QWidget &)> &act) {
    bool ran = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        ran = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        act(*modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            modal->close();
        }
    });
    timer.start(0);
    open();
    EXPECT_TRUE(ran) << "no dialog was shown";
}
