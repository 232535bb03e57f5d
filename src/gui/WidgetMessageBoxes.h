#pragma once

#include "core/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

// Real message boxes, modal to the window that owns them.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    explicit WidgetMessageBoxes(QWidget* parent = nullptr) : m_parent(parent) {}

    void showMessage(const MessageBoxRequest& request) override;

private:
    QPointer<QWidget> m_parent;
};
