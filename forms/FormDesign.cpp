#include "FormDesign.h"

#include "DesignFont.h"
#include "FormStyle.h"
#include "Twips.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <stdexcept>
#include <vector>

QColor DesignColor(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

DesignImage::DesignImage(QWidget *parent) : QLabel(parent) {
    setScaledContents(true);
}

void DesignImage::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
    event->accept();
}

// A click is a press and a release over the control, as with a button.
void DesignImage::mouseReleaseEvent(QMouseEvent *event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        emit clicked();
    }
}

// The second press of a double-click is no click of its own: a double-click clicks once.
void DesignImage::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
}

DesignButton::DesignButton(const QString &caption, QColor face, QWidget *parent)
    : QPushButton(caption, parent), face_(face) {}

void DesignButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect face = rect();
    painter.fillRect(face, face_);
    // Marks in black on a light face, in white on a dark one.
    const QColor ink = face_.lightness() > 127 ? Qt::black : Qt::white;
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(face.adjusted(0, 0, -1, -1));
    if (isDown()) {
        painter.setPen(QColor(0x80, 0x80, 0x80));
        const QRect edge = face.adjusted(1, 1, -2, -2);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
    }
    if (!text().isEmpty()) {
        painter.setPen(ink);
        painter.drawText(face.translated(isDown() ? QPoint(1, 1) : QPoint()), Qt::AlignCenter,
                         text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.drawRect(face.adjusted(3, 3, -4, -4));
    }
}

QWidget *FormControls::find(const std::string &name, int index) const {
    const auto it = widgets_.find({name, index});
    return it == widgets_.end() ? nullptr : it->second;
}

void FormControls::add(const std::string &name, int index, QWidget *widget) {
    widgets_[{name, index}] = widget;
}

namespace {

// Between a label's border and its text, in pixels.
constexpr int LabelMargin = 1;

Qt::Alignment HorizontalAlignment(ControlAlign align) {
    switch (align) {
    case ControlAlign::Center:
        return Qt::AlignHCenter;
    case ControlAlign::Right:
        return Qt::AlignRight;
    case ControlAlign::Left:
        break;
    }
    return Qt::AlignLeft;
}

QWidget *Create(const ControlDesign &row, QWidget *parent) {
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
    case ControlKind::Label: {
        auto *label = new QLabel(caption, parent);
        label->setAlignment(HorizontalAlignment(row.align) | Qt::AlignTop);
        label->setWordWrap(row.wordWrap);
        // Qt would indent a framed label's text by half an "x" on top of its margin.
        label->setIndent(0);
        if (row.singleBorder) {
            label->setFrameShape(QFrame::Box);
            label->setFrameShadow(QFrame::Plain);
            label->setLineWidth(1);
            label->setMargin(LabelMargin);
        }
        return label;
    }
    case ControlKind::CommandButton:
        return new QPushButton(caption, parent);
    case ControlKind::GraphicalButton:
        return new DesignButton(caption, DesignColor(row.backColor.value_or(0x00C0C0C0)), parent);
    case ControlKind::Frame: {
        auto *frame = new QGroupBox(caption, parent);
        frame->setFlat(false);
        frame->setStyle(FormStyle::Shared());
        return frame;
    }
    case ControlKind::Image:
        return new DesignImage(parent);
    case ControlKind::ListBox:
        return new QListWidget(parent);
    case ControlKind::LineEdit:
        return new QLineEdit(caption, parent);
    }
    throw std::logic_error("unknown control kind");
}

void ApplyColours(const ControlDesign &row, QWidget *widget) {
    if (row.kind == ControlKind::GraphicalButton) {
        return;  // it paints its own face
    }
    QPalette palette = widget->palette();
    if (row.backColor && !row.transparent) {
        const QColor back = DesignColor(*row.backColor);
        palette.setColor(QPalette::Window, back);
        palette.setColor(QPalette::Base, back);
        palette.setColor(QPalette::Button, back);
        widget->setAutoFillBackground(true);
    }
    if (row.foreColor) {
        const QColor fore = DesignColor(*row.foreColor);
        palette.setColor(QPalette::WindowText, fore);
        palette.setColor(QPalette::Text, fore);
        palette.setColor(QPalette::ButtonText, fore);
    }
    widget->setPalette(palette);
    if (row.transparent) {
        widget->setAutoFillBackground(false);
    }
}

}  // namespace

FormControls BuildForm(QWidget *client, std::span<const ControlDesign> table) {
    FormControls controls;
    std::vector<QWidget *> focusOrder;
    for (const ControlDesign &row : table) {
        QWidget *parent = client;
        if (row.container != nullptr) {
            parent = controls.find(row.container);
            if (parent == nullptr) {
                throw std::logic_error(std::string("container not built yet: ") + row.container);
            }
        }
        QWidget *widget = Create(row, parent);
        widget->setObjectName(row.index < 0 ? QString::fromUtf8(row.name)
                                            : QStringLiteral("%1(%2)")
                                                  .arg(QString::fromUtf8(row.name))
                                                  .arg(row.index));
        widget->setGeometry(Twips::ToPixels(row.left), Twips::ToPixels(row.top),
                            Twips::ToPixels(row.width), Twips::ToPixels(row.height));
        if (*row.tooltip != '\0') {
            widget->setToolTip(QString::fromUtf8(row.tooltip));
        }
        if (row.font) {
            widget->setFont(DesignFont::Make(row.font->face, row.font->points, row.font->bold));
        }
        ApplyColours(row, widget);
        if (row.hidden) {
            widget->hide();
        }
        if (widget->focusPolicy() != Qt::NoFocus) {
            focusOrder.push_back(widget);
        }
        controls.add(row.name, row.index, widget);
    }
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(focusOrder[i - 1], focusOrder[i]);
    }
    return controls;
}
