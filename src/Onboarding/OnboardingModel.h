#pragma once

#include "Providers/MLXModelStore.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class CustomActionStore;
class UserDefaults;

// The optional local model as the tour shows it: the shared store's state and size, and
// whether this build can run the model at all.
class TourLocalModel : public QObject {
    Q_OBJECT
public:
    ~TourLocalModel() override = default;
    virtual MLXModelStore::State state() const = 0;
    virtual qint64 sizeOnDisk() const = 0;
    virtual void refresh() = 0;
    virtual void download() = 0;
    // A sentence when the runtime cannot run the model here.
    virtual std::optional<QString> unavailableReason() const = 0;

Q_SIGNALS:
    // The state or the size changed.
    void changed();
};

// The welcome tour's state and rules: seven pages, the sample copy, a first custom action,
// the local model's download control, the two copy and paste triggers and the permission
// flags. The window draws it; everything here needs only QtCore.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageCount = 7;
    static constexpr double kPermissionPollSeconds = 1.5;
    static inline const QString kSampleText = QStringLiteral("teh quick brwon fox jumpd over the lazey dog");

    // What the tour reaches. The defaults and the clock are required; other absent parts leave
    // their pages showing without acting.
    struct Services {
        UserDefaults* defaults = nullptr;          // required
        CustomActionStore* actions = nullptr;      // where the first action is saved; required
        TourLocalModel* localModel = nullptr;      // nullptr: the page shows no control
        Clock* clock = nullptr;
        std::function<bool()> accessibilityTrusted;
        std::function<QString()> requestAccessibility;  // "" when granted, else what is missing
        // What the desktop session keeps of the features, while the user has not been told
        // yet; the last page shows it and tells onSessionNoticeShown.
        std::function<std::optional<QString>()> sessionNotice;
        std::function<void()> onSessionNoticeShown;
    };

    OnboardingModel(Services services, std::function<void()> onFinish, std::function<void()> onTriggersChange,
                   std::function<void(const QString&)> onTryCopy, int startPage = 0, QObject* parent = nullptr);
    ~OnboardingModel() override;

    const Services& services() const { return m_services; }

    // Navigation.
    int page() const { return m_page; }
    bool canGoBack() const { return m_page > 0; }
    bool isLastPage() const { return m_page >= kPageCount - 1; }
    QString forwardTitle() const;  // "Next", or "Get Started" on the last page
    void back();
    void next();
    // The forward button: "Next", or "Get Started" (which finishes the tour).
    void forward();

    // Page 0: the welcome paragraph, which names the Ollama server's machine when it is not
    // this one.
    QString welcomeText() const;

    // Page 1.
    bool copiedSample() const { return m_copiedSample; }
    QString tryCopyTitle() const;
    void tryCopy();

    // Page 3.
    const QString& actionName() const { return m_actionName; }
    const QString& actionInstructions() const { return m_actionInstructions; }
    void setActionName(const QString& name);
    void setActionInstructions(const QString& instructions);
    const std::optional<QString>& createdActionName() const { return m_createdActionName; }
    // The red line when the last save failed; empty otherwise.
    const QString& saveFailure() const { return m_saveFailure; }
    bool canCreateAction() const;
    void createAction();
    void resetActionForm();

    // Page 5: what the download control shows.
    struct ModelControl {
        enum class Kind { download, progress, ready, failed } kind = Kind::download;
        QString title;     // the button's title, the percent text, the ready line or the failure
        int percent = 0;
        QString caption;   // below: the downloading caption; empty otherwise
    };
    ModelControl modelControl() const;
    std::optional<QString> modelUnavailableReason() const;
    // "Download in the Background" and "Try Again": start one download.
    void downloadModel();

    // Page 6.
    using TriggerOptions = QList<QPair<QString, QString>>;  // stored value, segment label
    static TriggerOptions copyTriggerOptions();
    static TriggerOptions pasteTriggerOptions();
    QString copyTrigger() const;   // "cmd-c" when nothing is stored
    QString pasteTrigger() const;  // "opt-v" when nothing is stored
    void pickCopyTrigger(const QString& value);
    void pickPasteTrigger(const QString& value);
    // Stores "opt-v" when no paste trigger is stored, and applies it then.
    void persistTourDefaults();
    bool accessibilityGranted() const { return m_axGranted; }
    void grantAccessibility();
    // What the last "Grant…" found missing; empty otherwise.
    const QString& grantMessage() const { return m_grantMessage; }
    bool isPolling() const { return m_permissionTimer != nullptr; }
    // The session notice this tour's last page shows; nothing before it showed, or when the
    // user was told elsewhere first.
    const std::optional<QString>& sessionNotice() const { return m_sessionNotice; }

Q_SIGNALS:
    void changed();

private:
    void setPage(int page);
    void pageShown();
    void refreshPermissions();
    void pick(const QString& key, const QString& value, const QString& fallback);
    UserDefaults& defaults() const;
    Clock& clock() const;

    Services m_services;
    std::function<void()> m_onFinish;
    std::function<void()> m_onTriggersChange;
    std::function<void(const QString&)> m_onTryCopy;
    int m_page = 0;
    bool m_copiedSample = false;
    QString m_actionName;
    QString m_actionInstructions;
    std::optional<QString> m_createdActionName;
    QString m_saveFailure;
    bool m_axGranted = false;
    QString m_grantMessage;
    std::optional<QString> m_sessionNotice;
    std::unique_ptr<ClockTimer> m_permissionTimer;
};
