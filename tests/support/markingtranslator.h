#pragma once
// A translator that shows which texts went through translation.

#include <QByteArray>
#include <QString>
#include <QTranslator>

// Answers every text of the "Calvora" context with a marked copy.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (QByteArray(context) != "Calvora")
            return QString();
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
    bool isEmpty() const override { return false; }
};
