// A form's design as a table: one row per control, built by one loop.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

class QWidget;

// 0x00BBGGRR, as the designs write colours.
QColor DesignColor(uint32_t bgr);

enum class ControlKind {
    Label,            // QLabel
    CommandButton,    // QPushButton in the toolkit's standard look
    GraphicalButton,  // DesignButton: a plain face in its back colour
    Frame,            // QGroupBox, a container: an etched edge around its back colour
    Image,            // DesignImage: stretches its picture, reports clicks
    ListBox,          // QListWidget
    LineEdit,         // QLineEdit
};

enum class ControlAlign { Left, Center, Right };

struct ControlFont {
    const char *face;
    double points;
    bool bold = false;
};

struct ControlDesign {
    ControlKind kind;
    const char *name;
    int index = -1;                  // element of a control array, -1 for a single control
    const char *container = nullptr;  // name of a frame built earlier; nullptr: the client area
    int left = 0, top = 0, width = 0, height = 0;  // twips, within the container
    const char *caption = "";
    const char *tooltip = "";
    std::optional<ControlFont> font = std::nullopt;
    std::optional<uint32_t> backColor = std::nullopt;  // 0x00BBGGRR
    std::optional<uint32_t> foreColor = std::nullopt;
    bool singleBorder = false;
    ControlAlign align = ControlAlign::Left;
    bool transparent = false;  // let the container show through
    bool hidden = false;       // not shown at design
    bool wordWrap = false;     // a label's caption breaks into lines at its width
};

// An image control: shows its picture stretched to its own size and reports clicks.
class DesignImage : public QLabel {
    Q_OBJECT
public:
    explicit DesignImage(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
};

// A push button in graphical style: its face keeps its back colour in every state. Pressed,
// its edge sinks; with the focus, a dotted rectangle lies on the face.
class DesignButton : public QPushButton {
    Q_OBJECT
public:
    DesignButton(const QString &caption, QColor face, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor face_;
};

// The controls a table built, by name and element index; the widgets belong to the form.
class FormControls {
public:
    QWidget *find(const std::string &name, int index = -1) const;

    template <class T>
    T *get(const std::string &name, int index = -1) const {
        return qobject_cast<T *>(find(name, index));
    }

    void add(const std::string &name, int index, QWidget *widget);

private:
    std::map<std::pair<std::string, int>, QWidget *> widgets_;
};

// Creates the table's controls in table order (so that table order is the stacking order and
// the focus order) on the client area, places them in pixels and returns them.
// A container must come before the controls it holds.
FormControls BuildForm(QWidget *client, std::span<const ControlDesign> table);
