// The volume dialog: plays a test scale so the player can set the loudness before the game.
#pragma once

#include "FormDesign.h"

#include <QDialog>

#include <cstdint>

class QPushButton;

class frmSetting : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *TestScale = "T120 O2 CDEFGAB>C";

    explicit frmSetting(QWidget *parent = nullptr);

    void Form_Load();
    void Command1_Click(int16_t Index);

    QPushButton *Command1(int index) const;
    const FormControls &controls() const { return controls_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FormControls controls_;
};
