// The score dialog: the level's table, and a name box for a score that enters it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class frmScores : public QDialog {
    Q_OBJECT
public:
    // Built afresh from the design for every show; runs Form_Load.
    explicit frmScores(QWidget *parent = nullptr);

    void Form_Load();
    void FillScoreLists();
    void btnNewScore_Click();
    void ShowViewMode();
    void btnOK_Click();

    // The controls, by their design names; the dialog owns them.
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QListWidget *lstNames = nullptr;
    QListWidget *lstScores = nullptr;
    QLineEdit *txtName = nullptr;
    QLineEdit *txtScore = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnNewScore = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
