#include "Onboarding/OnboardingModel.h"

#include "Actions/CustomActionStore.h"
#include "Base/Clock.h"
#include "Base/Required.h"
#include "Platform/KeyLabel.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Providers/OllamaProvider.h"

#include <QLocale>

namespace {

const QString kCopyTriggerKey = QStringLiteral("actionsCopyShortcut");
const QString kPasteTriggerKey = QStringLiteral("historyPasteShortcut");
const QString kCopyTriggerFallback = QStringLiteral("cmd-c");
// The tour's own choice; the settings window's is "off".
const QString kPasteTriggerFallback = QStringLiteral("opt-v");
constexpr int kSetupPage = OnboardingModel::kPageCount - 1;
constexpr int kLocalModelPage = 5;

OnboardingModel::TriggerOptions options(const char* const (&ids)[4]) {
    OnboardingModel::TriggerOptions list;
    for (const char* id : ids) {
        const QString value = QString::fromLatin1(id);
        list.append({value, value == QLatin1String("off") ? QStringLiteral("Off") : KeyLabel::label(value)});
    }
    return list;
}

}  // namespace

OnboardingModel::OnboardingModel(Services services, std::function<void()> onFinish, std::function<void()> onTriggersChange,
                               std::function<void(const QString&)> onTryCopy, int startPage, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_onFinish(std::move(onFinish)),
      m_onTriggersChange(std::move(onTriggersChange)),
      m_onTryCopy(std::move(onTryCopy)),
      m_page(qBound(0, startPage, kPageCount - 1)) {
    required(m_services.actions, "custom action store");
    required(m_services.defaults, "defaults");
    required(m_services.clock, "clock");
    if (m_services.localModel)
        connect(m_services.localModel, &TourLocalModel::changed, this, [this] { Q_EMIT changed(); });
    pageShown();
}

OnboardingModel::~OnboardingModel() = default;

UserDefaults& OnboardingModel::defaults() const { return *m_services.defaults; }

Clock& OnboardingModel::clock() const { return *m_services.clock; }

QString OnboardingModel::welcomeText() const {
    const QString opening = QStringLiteral("An AI clipboard manager. It remembers everything you copy and transforms it on "
                                           "the spot — translate, fix, summarize, or pull text from images — using Ollama ");
    if (const std::optional<QString> remote = OllamaProvider::remoteHost(defaults()))
        return opening + QStringLiteral("on %1. The text you transform is sent to that machine.").arg(*remote);
    return opening + QStringLiteral("on this computer. Nothing leaves your machine.");
}

QString OnboardingModel::forwardTitle() const {
    return isLastPage() ? QStringLiteral("Get Started") : QStringLiteral("Next");
}

void OnboardingModel::back() {
    if (canGoBack()) setPage(m_page - 1);
}

void OnboardingModel::next() {
    if (!isLastPage()) setPage(m_page + 1);
}

void OnboardingModel::forward() {
    if (!isLastPage()) {
        next();
        return;
    }
    if (m_onFinish) m_onFinish();
}

void OnboardingModel::setPage(int page) {
    m_page = page;
    pageShown();
    Q_EMIT changed();
}

void OnboardingModel::pageShown() {
    if (m_page == kLocalModelPage && m_services.localModel) m_services.localModel->refresh();
    if (m_page == kSetupPage) {
        if (!m_sessionNotice && m_services.sessionNotice) {
            m_sessionNotice = m_services.sessionNotice();
            if (m_sessionNotice && m_services.onSessionNoticeShown) m_services.onSessionNoticeShown();
        }
        persistTourDefaults();
        refreshPermissions();
        // The poll runs only while the last page shows.
        if (!m_permissionTimer)
            m_permissionTimer = clock().repeating(kPermissionPollSeconds, [this] {
                refreshPermissions();
                Q_EMIT changed();
            });
    } else if (m_permissionTimer) {
        m_permissionTimer->cancel();
        m_permissionTimer.reset();
    }
}

// ---- page 1 ----

QString OnboardingModel::tryCopyTitle() const {
    return m_copiedSample ? QStringLiteral("Copied — watch your cursor!") : QStringLiteral("Copy Sample Text");
}

void OnboardingModel::tryCopy() {
    if (m_onTryCopy) m_onTryCopy(kSampleText);
    m_copiedSample = true;
    Q_EMIT changed();
}

// ---- page 3 ----

void OnboardingModel::setActionName(const QString& name) {
    if (name == m_actionName) return;
    m_actionName = name;
    Q_EMIT changed();
}

void OnboardingModel::setActionInstructions(const QString& instructions) {
    if (instructions == m_actionInstructions) return;
    m_actionInstructions = instructions;
    Q_EMIT changed();
}

bool OnboardingModel::canCreateAction() const {
    // Spaces and tabs only: instructions of bare line breaks leave the button on.
    return !TextUtil::trimmedSpacesAndTabs(m_actionName).isEmpty() &&
           !TextUtil::trimmedSpacesAndTabs(m_actionInstructions).isEmpty();
}

void OnboardingModel::createAction() {
    const QString name = TextUtil::trimmedWhitespaceAndNewlines(m_actionName);
    const QString prompt = TextUtil::trimmedWhitespaceAndNewlines(m_actionInstructions);
    if (name.isEmpty() || prompt.isEmpty()) return;
    CustomActionStore& store = *m_services.actions;
    CustomActionStore::Fields fields;
    fields.name = name;
    fields.prompt = prompt;
    const CustomAction added = store.add(fields);
    const QString failure = store.lastSaveFailure();
    if (!failure.isEmpty()) {
        // Not created: the action leaves the list again, so it shows in no popup and a second
        // Create after the cause is fixed makes one action, not two.
        store.remove(added.id);
        m_saveFailure = QStringLiteral("Couldn’t save “%1” — %2").arg(name, failure);
    } else {
        m_saveFailure.clear();
        m_createdActionName = name;
    }
    Q_EMIT changed();
}

void OnboardingModel::resetActionForm() {
    m_actionName.clear();
    m_actionInstructions.clear();
    m_createdActionName.reset();
    m_saveFailure.clear();
    Q_EMIT changed();
}

// ---- page 5 ----

OnboardingModel::ModelControl OnboardingModel::modelControl() const {
    ModelControl control;
    if (!m_services.localModel) return control;
    const MLXModelStore::State state = m_services.localModel->state();
    using K = MLXModelStore::State::Kind;
    switch (state.kind) {
    case K::NotDownloaded:
        control.kind = ModelControl::Kind::download;
        control.title = QStringLiteral("Download in the Background — 2.3 GB");
        break;
    case K::Downloading:
        control.kind = ModelControl::Kind::progress;
        control.percent = state.percent;
        control.title = QString::number(state.percent) + QStringLiteral("%");
        control.caption = QStringLiteral("Downloading — feel free to continue; it keeps going in the background.");
        break;
    case K::Ready:
        control.kind = ModelControl::Kind::ready;
        control.title = QStringLiteral("Ready — ") +
                        QLocale().formattedDataSize(m_services.localModel->sizeOnDisk(), 1, QLocale::DataSizeSIFormat) +
                        QStringLiteral(" on this computer");
        break;
    case K::Failed:
        control.kind = ModelControl::Kind::failed;
        control.title = state.message;
        break;
    }
    return control;
}

std::optional<QString> OnboardingModel::modelUnavailableReason() const {
    if (!m_services.localModel) return std::nullopt;
    return m_services.localModel->unavailableReason();
}

void OnboardingModel::downloadModel() {
    if (!m_services.localModel) return;
    // A second press while one download runs starts nothing.
    const auto kind = m_services.localModel->state().kind;
    if (kind == MLXModelStore::State::Kind::Downloading || kind == MLXModelStore::State::Kind::Ready) return;
    m_services.localModel->download();
}

// ---- page 6 ----

OnboardingModel::TriggerOptions OnboardingModel::copyTriggerOptions() {
    static const char* const ids[4] = {"off", "cmd-c", "opt-c", "ctrl-c"};
    return options(ids);
}

OnboardingModel::TriggerOptions OnboardingModel::pasteTriggerOptions() {
    static const char* const ids[4] = {"off", "cmd-v", "opt-v", "ctrl-v"};
    return options(ids);
}

QString OnboardingModel::copyTrigger() const { return defaults().string(kCopyTriggerKey).value_or(kCopyTriggerFallback); }

QString OnboardingModel::pasteTrigger() const {
    return defaults().string(kPasteTriggerKey).value_or(kPasteTriggerFallback);
}

void OnboardingModel::pick(const QString& key, const QString& value, const QString& fallback) {
    if (defaults().string(key).value_or(fallback) == value) return;
    defaults().set(key, value);
    if (m_onTriggersChange) m_onTriggersChange();
    Q_EMIT changed();
}

void OnboardingModel::pickCopyTrigger(const QString& value) { pick(kCopyTriggerKey, value, kCopyTriggerFallback); }

void OnboardingModel::pickPasteTrigger(const QString& value) { pick(kPasteTriggerKey, value, kPasteTriggerFallback); }

void OnboardingModel::persistTourDefaults() {
    if (defaults().string(kPasteTriggerKey)) return;
    defaults().set(kPasteTriggerKey, kPasteTriggerFallback);
    // Stored and applied: the trigger the row shows works now, not only after a restart.
    if (m_onTriggersChange) m_onTriggersChange();
}

void OnboardingModel::refreshPermissions() {
    m_axGranted = m_services.accessibilityTrusted && m_services.accessibilityTrusted();
}

void OnboardingModel::grantAccessibility() {
    // Only the poll turns the row to granted.
    m_grantMessage = m_services.requestAccessibility ? m_services.requestAccessibility() : QString();
    Q_EMIT changed();
}

