// Where the platform's style draws a control otherwise than the forms' designs show it.
#pragma once

#include <QProxyStyle>

// A frame is an etched line around its back colour, not a tinted panel; a menu item that can
// be checked shows a bare check mark when checked and nothing when not, rather than a check box.
class FormStyle : public QProxyStyle {
    Q_OBJECT
public:
    FormStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // The one instance the forms share; it lives as long as the application object.
    static FormStyle *Shared();
};
