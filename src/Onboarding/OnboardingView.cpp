#include "Onboarding/OnboardingView.h"

#include "Actions/CustomActionStore.h"
#include "Base/Clock.h"
#include "Platform/KeyLabel.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <QLocale>

namespace {

const QString kCopyTriggerKey = QStringLiteral("actionsCopyShortcut");
const QString kPasteTriggerKey = QStringLiteral("historyPasteShortcut");
const QString kCopyTriggerFallback = QStringLiteral("cmd-c");
// The tour's own choice; the settings window's is "off".
const QString kPasteTriggerFallback = QStringLiteral("opt-v");
constexpr int kSetupPage = OnboardingView::kPageCount - 1;
constexpr int kLocalModelPage = 5;

OnboardingView::TriggerOptions options(const char* const (&ids)[4]) {
    OnboardingView::TriggerOptions list;
    for (const char* id : ids) {
        const QString value = QString::fromLatin1(id);
        list.append({value, value == QLatin1String("off") ? QStringLiteral("Off") : KeyLabel::label(value)});
    }
    return list;
}

}  // namespace

OnboardingView::OnboardingView(Services services, std::function<void()> onFinish, std::function<void()> onTriggersChange,
                               std::function<void(const QString&)> onTryCopy, int startPage, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_onFinish(std::move(onFinish)),
      m_onTriggersChange(std::move(onTriggersChange)),
      m_onTryCopy(std::move(onTryCopy)),
      m_page(qBound(0, startPage, kPageCount - 1)) {
    if (m_services.localModel)
        m_services.localModel->onChange = [this] { Q_EMIT changed(); };
    pageShown();
}

OnboardingView::~OnboardingView() {
    if (m_services.localModel) m_services.localModel->onChange = nullptr;
}

UserDefaults& OnboardingView::defaults() const {
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

Clock& OnboardingView::clock() const { return m_services.clock ? *m_services.clock : Clock::system(); }

QString OnboardingView::forwardTitle() const {
    return isLastPage() ? QStringLiteral("Get Started") : QStringLiteral("Next");
}

void OnboardingView::back() {
    if (canGoBack()) setPage(m_page - 1);
}

void OnboardingView::next() {
    if (!isLastPage()) setPage(m_page + 1);
}

void OnboardingView::forward() {
    if (!isLastPage()) {
        next();
        return;
    }
    if (m_onFinish) m_onFinish();
}

void OnboardingView::setPage(int page) {
    m_page = page;
    pageShown();
    Q_EMIT changed();
}

void OnboardingView::pageShown() {
    if (m_page == kLocalModelPage && m_services.localModel) m_services.localModel->refresh();
    if (m_page == kSetupPage) {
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

QString OnboardingView::tryCopyTitle() const {
    return m_copiedSample ? QStringLiteral("Copied — watch your cursor!") : QStringLiteral("Copy Sample Text");
}

void OnboardingView::tryCopy() {
    if (m_onTryCopy) m_onTryCopy(kSampleText);
    m_copiedSample = true;
    Q_EMIT changed();
}

// ---- page 3 ----

void OnboardingView::setActionName(const QString& name) {
    if (name == m_actionName) return;
    m_actionName = name;
    Q_EMIT changed();
}

void OnboardingView::setActionInstructions(const QString& instructions) {
    if (instructions == m_actionInstructions) return;
    m_actionInstructions = instructions;
    Q_EMIT changed();
}

bool OnboardingView::canCreateAction() const {
    // Spaces and tabs only: instructions of bare line breaks leave the button on.
    return !TextUtil::trimmedSpacesAndTabs(m_actionName).isEmpty() &&
           !TextUtil::trimmedSpacesAndTabs(m_actionInstructions).isEmpty();
}

void OnboardingView::createAction() {
    const QString name = TextUtil::trimmedWhitespaceAndNewlines(m_actionName);
    const QString prompt = TextUtil::trimmedWhitespaceAndNewlines(m_actionInstructions);
    if (name.isEmpty() || prompt.isEmpty()) return;
    CustomActionStore& store = m_services.actions ? *m_services.actions : CustomActionStore::shared();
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

void OnboardingView::resetActionForm() {
    m_actionName.clear();
    m_actionInstructions.clear();
    m_createdActionName.reset();
    m_saveFailure.clear();
    Q_EMIT changed();
}

// ---- page 5 ----

OnboardingView::ModelControl OnboardingView::modelControl() const {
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

std::optional<QString> OnboardingView::modelUnavailableReason() const {
    if (!m_services.localModel) return std::nullopt;
    return m_services.localModel->unavailableReason();
}

void OnboardingView::downloadModel() {
    if (!m_services.localModel) return;
    // A second press while one download runs starts nothing.
    const auto kind = m_services.localModel->state().kind;
    if (kind == MLXModelStore::State::Kind::Downloading || kind == MLXModelStore::State::Kind::Ready) return;
    m_services.localModel->download();
}

// ---- page 6 ----

OnboardingView::TriggerOptions OnboardingView::copyTriggerOptions() {
    static const char* const ids[4] = {"off", "cmd-c", "opt-c", "ctrl-c"};
    return options(ids);
}

OnboardingView::TriggerOptions OnboardingView::pasteTriggerOptions() {
    static const char* const ids[4] = {"off", "cmd-v", "opt-v", "ctrl-v"};
    return options(ids);
}

QString OnboardingView::copyTrigger() const { return defaults().string(kCopyTriggerKey).value_or(kCopyTriggerFallback); }

QString OnboardingView::pasteTrigger() const {
    return defaults().string(kPasteTriggerKey).value_or(kPasteTriggerFallback);
}

void OnboardingView::pick(const QString& key, const QString& value, const QString& fallback) {
    if (defaults().string(key).value_or(fallback) == value) return;
    defaults().set(key, value);
    if (m_onTriggersChange) m_onTriggersChange();
    Q_EMIT changed();
}

void OnboardingView::pickCopyTrigger(const QString& value) { pick(kCopyTriggerKey, value, kCopyTriggerFallback); }

void OnboardingView::pickPasteTrigger(const QString& value) { pick(kPasteTriggerKey, value, kPasteTriggerFallback); }

void OnboardingView::persistTourDefaults() {
    if (defaults().string(kPasteTriggerKey)) return;
    defaults().set(kPasteTriggerKey, kPasteTriggerFallback);
    // Stored and applied: the trigger the row shows works now, not only after a restart.
    if (m_onTriggersChange) m_onTriggersChange();
}

void OnboardingView::refreshPermissions() {
    m_axGranted = m_services.accessibilityTrusted && m_services.accessibilityTrusted();
    m_screenGranted = m_services.screenCaptureGranted && m_services.screenCaptureGranted();
}

void OnboardingView::grantAccessibility() {
    // Only the poll turns the row to granted.
    m_grantMessage = m_services.requestAccessibility ? m_services.requestAccessibility() : QString();
    Q_EMIT changed();
}

void OnboardingView::grantScreenCapture() {
    m_grantMessage = m_services.requestScreenCapture ? m_services.requestScreenCapture() : QString();
    Q_EMIT changed();
}
