#pragma once

#include "Base/Clock.h"
#include "Base/TaskSlot.h"
#include "Clipboard/ClipItem.h"
#include "History/HistoryActionPill.h"
#include "History/HistoryPickerHost.h"
#include "History/HistoryWork.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryStore;
class TextSignatureCache;
class UserDefaults;

// The picker's list and its filtering: the query and its 70 ms settling, the search (by words,
// or by meaning when the host ranks), and the type filter, which also names the three modes
// (Groups, Prompt, Stack). It announces what changed; the picker reacts.
class HistoryPickerListModel : public QObject {
    Q_OBJECT
public:
    static const QString kGroups;
    static const QString kPrompt;
    static const QString kStack;
    static constexpr double kSettleSeconds = 0.07;

    // The three mode pills, in order, with their help texts.
    static const QList<HistoryActionPill>& modePills();
    static bool isModePill(const QString& title);

    // `signatures`: the history's kept text signatures, which the search rules texts out by.
    HistoryPickerListModel(ClipboardHistoryStore& store, TextSignatureCache& signatures, UserDefaults& defaults,
                           const HistoryPickerHost& host, Clock& clock, HistoryWork work, QObject* parent = nullptr);
    ~HistoryPickerListModel() override;

    const QString& search() const { return m_search; }
    // The query the list shows, once it settled.
    const QString& debouncedSearch() const { return m_debouncedSearch; }
    const std::optional<QString>& typeFilter() const { return m_typeFilter; }
    bool isGroupMode() const { return m_typeFilter == kGroups; }
    bool isPromptMode() const { return m_typeFilter == kPrompt; }
    bool isStackMode() const { return m_typeFilter == kStack; }

    // The clips the settled query and the type filter let through (every clip in Prompt mode).
    QList<ClipItem> filtered() const;
    // The kinds present in the history, in the filter bar's order.
    QStringList availableTypes() const;
    QString tagOf(const ClipItem& clip) const;
    // True while a typed query waits for its settling or its search.
    bool isSettling() const;

    // Changes made by the picker, which reacts to them itself.
    void setSearch(const QString& text);
    void setTypeFilter(const std::optional<QString>& value);
    // Asks the host's ranking for the settled query, or drops the last one when it does not apply.
    void refreshRanking();

Q_SIGNALS:
    // The settled query changed.
    void settled();
    // A ranking landed (or the host had none to give); `newQuery` when it is the first for its query.
    void rankingLanded(bool newQuery);

private:
    struct Memo;
    void scheduleSettle();
    void settleNow(quint64 generation);
    void logSettled(const QString& query) const;
    QList<ClipItem> baseList() const;
    static QCoro::Task<> rankTask(QPointer<HistoryPickerListModel> self, HistoryPickerHost::Rank rank, QString query,
                                  QList<ClipItem> items, std::vector<bool> searchHits, CancellationToken token);
    void landRanking(const QString& query, std::optional<QList<ClipItem>> result);

    ClipboardHistoryStore& m_store;
    TextSignatureCache& m_signatures;
    UserDefaults& m_defaults;
    const std::function<QString(const ClipItem&)> m_typeTag;
    const HistoryPickerHost::Rank m_rank;
    Clock& m_clock;
    const HistoryWork m_work;

    QString m_search;
    QString m_debouncedSearch;
    std::optional<QString> m_typeFilter;
    struct Ranking {
        QString query;
        QList<ClipItem> items;
    };
    std::optional<Ranking> m_ranking;

    std::unique_ptr<ClockTimer> m_settleTimer;
    quint64 m_settleGeneration = 0;
    bool m_searchPending = false;
    TaskSlot m_rankSlot;
    Logger m_logger{QStringLiteral("picker")};
    std::unique_ptr<Memo> m_memo;
};
