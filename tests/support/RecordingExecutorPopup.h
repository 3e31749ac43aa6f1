#pragma once

#include "Actions/ExecutorPopup.h"

#include <QList>
#include <QString>

// The popup as a run sees it, remembering every call in order: phases set (directly or
// through beginRunning, updatePartial and fail) and timeouts scheduled.
class RecordingExecutorPopup final : public ExecutorPopup {
public:
    bool isAlive() const override { return alive; }
    void beginRunning(const QString& title, const QString& engine) override {
        calls.append(QStringLiteral("beginRunning(%1,%2)").arg(title, engine));
        setPhaseQuiet(PopupPhase::Running{title, engine, QString()});
        scheduleTimeout(runningMaxLifetime);
    }
    void updatePartial(const QString& text) override {
        calls.append(QStringLiteral("updatePartial"));
        if (const auto* r = current.as<PopupPhase::Running>())
            setPhaseQuiet(PopupPhase::Running{r->actionTitle, r->engine, text});
    }
    void fail(const QString& message) override {
        calls.append(QStringLiteral("fail"));
        setPhaseQuiet(PopupPhase::Failed{message});
        scheduleTimeout(failedDismissDelay);
    }
    void scheduleTimeout(double seconds) override { timeouts.append(seconds); }
    PopupPhase phase() const override { return current; }
    void setPhase(PopupPhase phase) override {
        calls.append(QStringLiteral("setPhase"));
        setPhaseQuiet(std::move(phase));
    }
    void setResultExpanded(bool expanded) override {
        resultExpanded = expanded;
        calls.append(QStringLiteral("setResultExpanded"));
    }
    void refit() override {
        ++refits;
        calls.append(QStringLiteral("refit"));
    }

    // The partial texts seen in running phases, in order.
    QStringList partials() const {
        QStringList out;
        for (const PopupPhase& p : phases)
            if (const auto* r = p.as<PopupPhase::Running>(); r && !r->partial.isEmpty()) out.append(r->partial);
        return out;
    }
    const PopupPhase::Done* done() const { return current.as<PopupPhase::Done>(); }
    std::optional<QString> failedMessage() const {
        if (const auto* f = current.as<PopupPhase::Failed>()) return f->message;
        return std::nullopt;
    }

    bool alive = true;
    PopupPhase current;
    QList<PopupPhase> phases;
    QList<double> timeouts;
    QStringList calls;
    bool resultExpanded = true;
    int refits = 0;

private:
    void setPhaseQuiet(PopupPhase phase) {
        current = phase;
        phases.append(std::move(phase));
    }
};
