#include "FormStyle.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOption>
#include <qdrawutil.h>

FormStyle::FormStyle() : QProxyStyle(nullptr) {}

namespace {

// A check mark in the item's text colour, inside `box`.
void DrawCheckMark(QPainter *painter, const QRect &box, const QColor &color) {
    const QRectF r = QRectF(box).adjusted(box.width() * 0.2, box.height() * 0.25,
                                          -box.width() * 0.2, -box.height() * 0.25);
    QPainterPath mark;
    mark.moveTo(r.left(), r.top() + r.height() * 0.55);
    mark.lineTo(r.left() + r.width() * 0.38, r.bottom());
    mark.lineTo(r.right(), r.top());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, qMax(1.5, box.height() / 8.0), Qt::SolidLine, Qt::RoundCap,
                         Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(mark);
    painter->restore();
}

}  // namespace

void FormStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                              QPainter *painter, const QWidget *widget) const {
    switch (element) {
    case PE_FrameGroupBox:
        // The frame's own back colour shows inside; only the edge is drawn.
        qDrawShadeRect(painter, option->rect, option->palette, true, 1, 0);
        return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorMenuCheckMark:
        if (qobject_cast<const QMenu *>(widget) != nullptr) {
            if (option->state & State_On) {
                const bool lit = option->state & State_Selected;
                DrawCheckMark(painter, option->rect,
                              option->palette.color(lit ? QPalette::HighlightedText
                                                        : QPalette::Text));
            }
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

FormStyle *FormStyle::Shared() {
    static QPointer<FormStyle> shared;
    if (shared.isNull()) {
        shared = new FormStyle;
        shared->setParent(QCoreApplication::instance());
    }
    return shared;
}
