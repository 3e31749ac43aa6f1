#include "Settings/DictationStepsSettings.h"

#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomActionStore.h"
#include "Actions/HeadlessActionRun.h"
#include "Platform/StoredSettings.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsModel.h"

using Step = DictationAutomation::Step;
using ConfiguredStep = DictationAutomation::ConfiguredStep;

namespace {

std::optional<TextAction> actionOf(const Step& step, const QList<TextAction>& actions) {
    if (step.kind != Step::Kind::action) return std::nullopt;
    return HeadlessActionRun::resolve(step.actionID, actions);
}

}  // namespace

// ---- the section's state

DictationStepsSettings::DictationStepsSettings(SettingsModel& view, QObject* parent) : QObject(parent), m_view(view) {
    // Another writer (a deleted action's cleanup, a fork's repoint) changed the list: show it,
    // never write the old one back over it.
    connect(&m_view.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == DictationAutomation::kStepsKey && !m_storing) load();
        if (key == StoredSettings::Key::dictationAutomationEnabled) Q_EMIT changed();
    });
    connect(&m_view.customActions(), &CustomActionStore::actionsChanged, this, &DictationStepsSettings::load);
}

QList<TextAction> DictationStepsSettings::actions() const { return m_view.allActions(); }
const QList<ConfiguredStep>& DictationStepsSettings::steps() const { return m_view.dictationSteps; }

void DictationStepsSettings::load() {
    m_view.dictationSteps = DictationAutomation::steps(m_view.defaults());
    Q_EMIT changed();
}

bool DictationStepsSettings::enabled() const { return m_view.boolSetting(StoredSettings::Key::dictationAutomationEnabled); }
void DictationStepsSettings::setEnabled(bool on) { m_view.setSetting(StoredSettings::Key::dictationAutomationEnabled, on); }

void DictationStepsSettings::store(QList<ConfiguredStep> steps) {
    m_view.dictationSteps = std::move(steps);
    QVariantList encoded;
    for (const QString& s : DictationAutomation::encode(m_view.dictationSteps)) encoded.append(s);
    m_storing = true;
    m_view.setSetting(DictationAutomation::kStepsKey, encoded);
    m_storing = false;
    Q_EMIT changed();
}

std::optional<QString> DictationStepsSettings::currentTemplateID() const {
    const auto current = matchingTemplate(steps());
    return current ? std::optional<QString>(current->id) : std::nullopt;
}

void DictationStepsSettings::applyTemplate(const QString& templateID) {
    for (const Template& t : templates()) {
        if (t.id != templateID) continue;
        store(t.configuredSteps());
        setEnabled(true);
        return;
    }
}

QList<DictationStepsSettings::Row> DictationStepsSettings::rows() const {
    const QList<TextAction> all = actions();
    QList<Row> out;
    for (int i = 0; i < steps().size(); ++i) {
        const ConfiguredStep& entry = steps()[i];
        Row row;
        row.position = i;
        row.enabled = entry.enabled;
        row.label = label(entry.step, all);
        row.symbol = symbol(entry.step, all);
        row.problem = problem(entry.step, all);
        row.canMoveEarlier = i > 0;
        row.canMoveLater = i + 1 < steps().size();
        if (const auto action = actionOf(entry.step, all)) {
            row.actionID = action->id;
            row.expanded = m_view.expandedStepActionID == action->id;
            const auto guide = BuiltInActionGuide::entry(action->id);
            row.builtIn = guide.has_value();
            if (guide && !row.problem) row.subtitle = guide->subtitle;
            row.description = guide ? guide->summary
                                    : TextUtil::trimmedWhitespaceAndNewlines(
                                          QString(action->promptTemplate).replace(QStringLiteral("{{text}}"), QStringLiteral(" ")));
        }
        out.append(row);
    }
    return out;
}

void DictationStepsSettings::setStepEnabled(int position, bool on) {
    if (position < 0 || position >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next[position].enabled = on;
    store(next);
}

void DictationStepsSettings::moveStep(int position, int offset) {
    const int target = position + offset;
    if (position < 0 || position >= steps().size() || target < 0 || target >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next.swapItemsAt(position, target);
    store(next);
}

void DictationStepsSettings::removeStep(int position) {
    if (position < 0 || position >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next.removeAt(position);
    store(next);
}

void DictationStepsSettings::appendStep(const Step& step) {
    QList<ConfiguredStep> next = steps();
    next.append({step, true});
    store(next);
}

void DictationStepsSettings::toggleDetail(const QString& actionID) {
    if (m_view.expandedStepActionID == actionID) m_view.expandedStepActionID.reset();
    else m_view.expandedStepActionID = actionID;
    Q_EMIT changed();
}

QList<DictationStepsSettings::MenuItem> DictationStepsSettings::addStepMenu() const {
    QList<MenuItem> items{{QStringLiteral("Copy to Clipboard"), QStringLiteral("doc.on.doc"), {}, Step::copy()},
                          {QStringLiteral("Paste into Active App"), QStringLiteral("text.insert"), {}, Step::paste()}};
    for (const TextAction& action : HeadlessActionRun::autoRunnableActions(actions())) {
        const auto guide = BuiltInActionGuide::entry(action.id);
        items.append({guide ? action.title + QStringLiteral(" — ") + guide->subtitle : action.title, action.systemImage,
                      guide ? guide->summary : QString(), Step::action(action.id)});
    }
    return items;
}

QString DictationStepsSettings::savedAndReadyNote() const {
    if (enabled() || steps().isEmpty()) return {};
    return QStringLiteral("The steps below are saved and ready — they just don’t run yet. Switch this on, or press Use on "
                          "a template, to start using them.");
}

QString DictationStepsSettings::noActiveStepsWarning() const {
    if (!enabled() || !DictationAutomation::activeSteps(steps()).isEmpty()) return {};
    return steps().isEmpty()
               ? QStringLiteral("No steps yet — dictation falls back to the save chooser until you add one.")
               : QStringLiteral("Every step is unchecked — dictation falls back to the save chooser until one is on.");
}

QString DictationStepsSettings::summary() const {
    const QList<Step> active = DictationAutomation::activeSteps(steps());
    if (active.isEmpty()) return {};
    return QStringLiteral("Transcript → ") + sequenceDescription(active, actions());
}

bool DictationStepsSettings::showsPasteNote() const {
    return DictationAutomation::activeSteps(steps()).contains(Step::paste());
}

bool DictationStepsSettings::needsAccessibility() const {
    const auto& trusted = m_view.callbacks().isAccessibilityTrusted;
    return showsPasteNote() && !(trusted && trusted());
}

void DictationStepsSettings::requestAccessibility() {
    const auto& prompt = m_view.callbacks().promptForAccessibility;
    m_accessibilityAnswer = prompt ? prompt() : QString();
    Q_EMIT changed();
}
