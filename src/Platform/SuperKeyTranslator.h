#pragma once

#include <QTranslator>

// Makes Qt's own shortcut texts (the shortcuts a menu draws beside its rows) name the Super key
// as Linux desktops do, "Super", the way KeyLabel draws it; installed once on the application.
class SuperKeyTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
