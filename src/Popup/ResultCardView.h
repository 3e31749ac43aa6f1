#pragma once

#include "Popup/PopupBlockView.h"

class EngineBadge;
class QScrollArea;
class QVBoxLayout;

// A finished action: the headline with the engine badge, the result folded into one line
// (text, table or colour swatches) that unfolds in place, and the follow-up rows.
// Also the "No changes needed" card, which is the headline alone.
class ResultCardView final : public PopupBlockView {
    Q_OBJECT
public:
    ResultCardView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;

    // The headline of a done phase: its label, else "Copied → " and where it went, else
    // "Pasted" or "Copied".
    static QString doneLabel(const PopupPhase::Done& done);
    // Height of the unfolded plain text at the given popup width.
    static double expandedHeight(const QString& text, double popupWidth);
    // Height of the unfolded table's scroll area.
    static double gridHeight(int rowCount);
    // Folds or unfolds the result; unfolding a table (from `gridSource`) widens the popup to fit.
    static void toggleResultExpansion(PopupModel& model, const std::optional<QString>& gridSource);

    EngineBadge* badge() const { return m_badge; }
    // The unfolded text or table, when it shows.
    QScrollArea* expandedArea() const { return m_expandedArea; }

private:
    void rebuild();
    QWidget* headerRow(const QString& label, const QString& engine, bool foldControl);
    QWidget* swatchStrip(const QList<ColorAnalyzer::DominantColor>& colors);
    QWidget* colorTable(const QList<ColorAnalyzer::DominantColor>& colors);
    QWidget* preview(const QString& text);
    QWidget* resultGrid(const TabularResult::Rows& rows, const std::set<int>& numeric);

    QVBoxLayout* m_layout;
    EngineBadge* m_badge = nullptr;
    QScrollArea* m_expandedArea = nullptr;
    bool m_expandedIsText = false;
};
