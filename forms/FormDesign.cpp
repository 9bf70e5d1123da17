#include "FormDesign.h"

#include "DesignFont.h"
#include "Twips.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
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

QWidget *FormControls::find(const std::string &name, int index) const {
    const auto it = widgets_.find({name, index});
    return it == widgets_.end() ? nullptr : it->second;
}

void FormControls::add(const std::string &name, int index, QWidget *widget) {
    widgets_[{name, index}] = widget;
}

namespace {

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

QString Hex(const QColor &color) {
    return color.name(QColor::HexRgb);
}

QWidget *Create(const ControlDesign &row, QWidget *parent) {
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
    case ControlKind::Label: {
        auto *label = new QLabel(caption, parent);
        label->setAlignment(HorizontalAlignment(row.align) | Qt::AlignTop);
        label->setWordWrap(row.wordWrap);
        if (row.singleBorder) {
            label->setFrameShape(QFrame::Box);
            label->setFrameShadow(QFrame::Plain);
            label->setLineWidth(1);
        }
        return label;
    }
    case ControlKind::CommandButton:
        return new QPushButton(caption, parent);
    case ControlKind::GraphicalButton: {
        auto *button = new QPushButton(caption, parent);
        // A plain face in the back colour; a darker rim shows focus and the pressed state.
        const QColor back = DesignColor(row.backColor.value_or(0x00C0C0C0));
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border: 1px solid #404040; }"
                           "QPushButton:focus { border: 2px solid #808080; }"
                           "QPushButton:pressed { border: 2px inset #202020; }")
                .arg(Hex(back)));
        return button;
    }
    case ControlKind::Frame: {
        auto *frame = new QGroupBox(caption, parent);
        frame->setFlat(false);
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
        return;  // its style sheet paints it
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
