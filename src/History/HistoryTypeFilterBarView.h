#pragma once

#include "History/HistoryActionPill.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class Clock;
class QHBoxLayout;
class ScrollEase;
class QScrollArea;
class QToolButton;

// The strip under the picker's search field: the mode pills, a divider, then a scrolling row
// of type chips ("All" first). Clicking the active pill or chip returns to "All"; choosing a
// type chip (or "All") scrolls it to the centre of the strip; a mode pill never scrolls it.
class HistoryTypeFilterBarView : public QWidget {
    Q_OBJECT
public:
    // When `eases`, the strip's scroll to a chosen chip eases over 0.12 s on `clock`; else it jumps.
    HistoryTypeFilterBarView(QStringList types, QList<HistoryActionPill> actionPills, Clock& clock, bool eases,
                         QWidget* parent = nullptr);
    ~HistoryTypeFilterBarView() override;

    const std::optional<QString>& selection() const { return m_selection; }
    // From the model; emits nothing.
    void setSelection(const std::optional<QString>& selection);
    void setTypes(const QStringList& types);
    const QStringList& types() const { return m_types; }

    // The chip of a value ("__all__" for All, else the title), for tests and the key routing.
    QToolButton* chip(const QString& identity) const;
    QScrollArea* strip() const { return m_strip; }

Q_SIGNALS:
    // The user clicked a pill or chip; the new selection (absent: All).
    void selectionChanged(const std::optional<QString>& selection);

private:
    QToolButton* makeChip(const QString& title, const std::optional<QString>& value, const QString& icon,
                          const QString& help, const QColor& tint);
    void rebuildChips();
    void restyle();
    void fitHeight();
    void centreOn(const std::optional<QString>& value);
    void clicked(const std::optional<QString>& value);

    QStringList m_types;
    QList<HistoryActionPill> m_pills;
    std::optional<QString> m_selection;
    QScrollArea* m_strip = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<QToolButton*> m_pillButtons;
    QList<QToolButton*> m_chipButtons;
    std::unique_ptr<ScrollEase> m_scroll;
};
