#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The first-run welcome tour. Only its first page is part of this build: a greeting and a
// button that lets the user try a copy.
class OnboardingWindowController {
public:
    ~OnboardingWindowController();

    static inline const QString kDemoText = QStringLiteral("teh cat sat on teh mat");

    QWidget* window() const { return m_window; }
    // Builds the window once and shows it.
    void show();
    int showCount() const { return m_showCount; }

    std::function<void()> onTriggersChange;
    std::function<void(const QString&)> onTryCopy;

private:
    QPointer<QWidget> m_window;
    int m_showCount = 0;
};
