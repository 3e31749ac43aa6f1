#include "Settings/DictationStepsModel.h"

#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomActionStore.h"
#include "Actions/HeadlessActionRun.h"
#include "Platform/StoredSettings.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Base/Required.h"
#include "Settings/SettingsTable.h"

using Step = DictationAutomation::Step;
using ConfiguredStep = DictationAutomation::ConfiguredStep;

namespace {

std::optional<TextAction> actionOf(const Step& step, const QList<TextAction>& actions) {
    if (step.kind != Step::Kind::action) return std::nullopt;
    return HeadlessActionRun::resolve(step.actionID, actions);
}

}  // namespace

// ---- the section's state

DictationStepsModel::DictationStepsModel(SettingsTable& settings, CustomActionStore& customActions,
                                         UserDefaults& defaults, Environment environment, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_env(std::move(environment)),
      m_customActions(customActions),
      m_defaults(defaults),
      m_steps(DictationAutomation::steps(defaults)) {
    required(m_env.actions, "action catalogue");
    required(m_env.accessibilityTrusted, "accessibility check");
    required(m_env.requestAccessibility, "accessibility request");
    // Another writer (a deleted action's cleanup, a fork's repoint) changed the list: show it,
    // never write the old one back over it.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == DictationAutomation::kStepsKey && !m_storing) load();
        if (key == StoredSettings::Key::dictationAutomationEnabled) Q_EMIT changed();
    });
    connect(&m_customActions, &CustomActionStore::actionsChanged, this, &DictationStepsModel::load);
}

QList<TextAction> DictationStepsModel::actions() const { return m_env.actions(); }
const QList<ConfiguredStep>& DictationStepsModel::steps() const { return m_steps; }

void DictationStepsModel::load() {
    m_steps = DictationAutomation::steps(m_defaults);
    Q_EMIT changed();
}

bool DictationStepsModel::enabled() const { return m_settings.boolSetting(StoredSettings::Key::dictationAutomationEnabled); }
void DictationStepsModel::setEnabled(bool on) { m_settings.setSetting(StoredSettings::Key::dictationAutomationEnabled, on); }

void DictationStepsModel::store(QList<ConfiguredStep> steps) {
    m_steps = std::move(steps);
    QVariantList encoded;
    for (const QString& s : DictationAutomation::encode(m_steps)) encoded.append(s);
    m_storing = true;
    m_settings.setSetting(DictationAutomation::kStepsKey, encoded);
    m_storing = false;
    Q_EMIT changed();
}

std::optional<QString> DictationStepsModel::currentTemplateID() const {
    const auto current = matchingTemplate(steps());
    return current ? std::optional<QString>(current->id) : std::nullopt;
}

void DictationStepsModel::applyTemplate(const QString& templateID) {
    for (const Template& t : templates()) {
        if (t.id != templateID) continue;
        store(t.configuredSteps());
        setEnabled(true);
        return;
    }
}

QList<DictationStepsModel::Row> DictationStepsModel::rows() const {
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
            row.expanded = m_expandedActionID == action->id;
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

void DictationStepsModel::setStepEnabled(int position, bool on) {
    if (position < 0 || position >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next[position].enabled = on;
    store(next);
}

void DictationStepsModel::moveStep(int position, int offset) {
    const int target = position + offset;
    if (position < 0 || position >= steps().size() || target < 0 || target >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next.swapItemsAt(position, target);
    store(next);
}

void DictationStepsModel::removeStep(int position) {
    if (position < 0 || position >= steps().size()) return;
    QList<ConfiguredStep> next = steps();
    next.removeAt(position);
    store(next);
}

void DictationStepsModel::appendStep(const Step& step) {
    QList<ConfiguredStep> next = steps();
    next.append({step, true});
    store(next);
}

void DictationStepsModel::toggleDetail(const QString& actionID) {
    if (m_expandedActionID == actionID) m_expandedActionID.reset();
    else m_expandedActionID = actionID;
    Q_EMIT changed();
}

void DictationStepsModel::expandDetail(const QString& actionID) { m_expandedActionID = actionID; }

QList<DictationStepsModel::MenuItem> DictationStepsModel::addStepMenu() const {
    QList<MenuItem> items{{QStringLiteral("Copy to Clipboard"), QStringLiteral("doc.on.doc"), {}, Step::copy()},
                          {QStringLiteral("Paste into Active App"), QStringLiteral("text.insert"), {}, Step::paste()}};
    for (const TextAction& action : HeadlessActionRun::autoRunnableActions(actions())) {
        const auto guide = BuiltInActionGuide::entry(action.id);
        items.append({guide ? action.title + QStringLiteral(" — ") + guide->subtitle : action.title, action.systemImage,
                      guide ? guide->summary : QString(), Step::action(action.id)});
    }
    return items;
}

QString DictationStepsModel::savedAndReadyNote() const {
    if (enabled() || steps().isEmpty()) return {};
    return QStringLiteral("The steps below are saved and ready — they just don’t run yet. Switch this on, or press Use on "
                          "a template, to start using them.");
}

QString DictationStepsModel::noActiveStepsWarning() const {
    if (!enabled() || !DictationAutomation::activeSteps(steps()).isEmpty()) return {};
    return steps().isEmpty()
               ? QStringLiteral("No steps yet — dictation falls back to the save chooser until you add one.")
               : QStringLiteral("Every step is unchecked — dictation falls back to the save chooser until one is on.");
}

QString DictationStepsModel::summary() const {
    const QList<Step> active = DictationAutomation::activeSteps(steps());
    if (active.isEmpty()) return {};
    return QStringLiteral("Transcript → ") + sequenceDescription(active, actions());
}

bool DictationStepsModel::showsPasteNote() const {
    return DictationAutomation::activeSteps(steps()).contains(Step::paste());
}

bool DictationStepsModel::needsAccessibility() const {
    const bool trusted = m_env.accessibilityTrusted();
    return showsPasteNote() && !trusted;
}

void DictationStepsModel::requestAccessibility() {
    m_accessibilityAnswer = m_env.requestAccessibility();
    Q_EMIT changed();
}
