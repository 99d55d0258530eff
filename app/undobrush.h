#pragma once
// The Fadewand brush panel. Its controls are not built yet: the panel says
// so and hands no mouse tool to the viewer.
//
// GUI thread only.

#include "view/toolbase.h"

class UndoBrush : public ToolBase {
    Q_OBJECT
public:
    explicit UndoBrush(QWidget* parent = nullptr);

public slots:
    void activate() override {}
    void deactivate() override {}
};
