#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/LinkPreview.h"
#include "Base/Clock.h"

#include <QImage>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ClipboardHistoryStore;

// What the "Clipboard History" window shows and edits, without any widget: the filtered list,
// the selection and the rules that keep it valid, the label and key fields, the selected
// clip's link preview, and the texts of the detail pane. Lives as long as its window; every
// edit goes straight to the store. Main thread only.
class HistoryManagerModel : public QObject {
    Q_OBJECT
public:
    using TypeTag = std::function<QString(const ClipItem&)>;
    using Copy = std::function<void(const ClipItem&)>;
    // Link cards: from memory or disk only, and fetched on request.
    struct Links {
        std::function<std::optional<LinkPreview>(const QString& link)> cached;
        std::function<QCoro::Task<std::optional<LinkPreview>>(QString link)> fetch;
        std::function<std::optional<QImage>(const LinkPreview&)> favicon;
    };
    static constexpr qsizetype kShownCharacters = 20000;

    HistoryManagerModel(ClipboardHistoryStore& store, TypeTag typeTag, Copy onCopy, Links links,
                        QLocale locale, Clock& clock, QObject* parent = nullptr);

    ClipboardHistoryStore& store() const { return m_store; }
    const QLocale& locale() const { return m_locale; }
    Clock& clock() const { return m_clock; }

    // The view state.
    const QString& search() const { return m_search; }
    const std::optional<QUuid>& selection() const { return m_selection; }
    const QString& editingLabel() const { return m_editingLabel; }
    const QString& editingShortcut() const { return m_editingShortcut; }
    const std::optional<QString>& typeFilter() const { return m_typeFilter; }
    const std::optional<LinkPreview>& preview() const { return m_preview; }
    bool previewLoading() const { return m_previewLoading; }
    bool previewFailed() const { return m_previewFailed; }

    // Derived, recomputed on every call.
    QList<ClipItem> filtered() const;
    std::optional<ClipItem> selectedItem() const;
    QStringList availableTypes() const;
    QString tag(const ClipItem& clip) const;
    // "1 item", "37 items": the whole history, whatever the list shows.
    QString countText() const;
    // What an empty list says.
    QString emptyListText() const;

    // The window's view appears / disappears (it is shown / closed).
    void appear();
    void disappear();
    void setSearch(const QString& text);
    void select(const std::optional<QUuid>& id);
    void setTypeFilter(const std::optional<QString>& type);
    // Typing in the label field: kept until commitLabel.
    void setEditingLabel(const QString& text);
    void commitLabel(const std::optional<QUuid>& id);
    // Every change of the key field: normalised to one letter or digit and saved at once.
    void setEditingShortcut(const QString& text);

    // The detail pane's buttons.
    void togglePin(const ClipItem& clip);
    void copy(const ClipItem& clip);
    void remove(const ClipItem& clip);

    void refreshPreviewState(const std::optional<QUuid>& id);
    void fetchPreview(const QString& link);
    // The link a clip's preview is keyed by (its trimmed text), when the clip is one web link.
    static std::optional<QString> linkText(const ClipItem& clip);
    std::optional<QImage> favicon(const LinkPreview& preview) const {
        return m_links.favicon ? m_links.favicon(preview) : std::nullopt;
    }

    // Texts of the detail pane.
    struct TextPreview {
        QString shown;
        std::optional<QString> note;  // only when the text is cut
    };
    TextPreview textPreview(const QString& plain) const;
    static QString sizeText(const ClipItem& clip);
    QString copiedText(const QDateTime& at) const;
    QString formatted(qsizetype number) const { return m_locale.toString(qlonglong(number)); }

Q_SIGNALS:
    // Anything shown changed.
    void changed();
    // The key field was normalised or reloaded: the field shows this text.
    void shortcutFieldChanged(const QString& text);

private:
    void storeChanged();
    void loadFields(const std::optional<QUuid>& id);
    void keepSelectionListed();
    static QCoro::Task<> fetchTask(QPointer<HistoryManagerModel> self, Links links, QString link);

    ClipboardHistoryStore& m_store;
    TypeTag m_typeTag;
    Copy m_onCopy;
    Links m_links;
    QLocale m_locale;
    Clock& m_clock;

    QString m_search;
    std::optional<QUuid> m_selection;
    QString m_editingLabel;
    QString m_editingShortcut;
    std::optional<QString> m_typeFilter;
    std::optional<LinkPreview> m_preview;
    bool m_previewLoading = false;
    bool m_previewFailed = false;

    QStringList m_lastTypes;
};
