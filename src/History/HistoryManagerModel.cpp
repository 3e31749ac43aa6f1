#include "History/HistoryManagerModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryPickerModel.h"
#include "History/HistoryTypeFilter.h"
#include "Base/TextUtil.h"

#include <QRegularExpression>

HistoryManagerModel::HistoryManagerModel(ClipboardHistoryStore& store, TypeTag typeTag, Copy onCopy, Links links,
                                         QLocale locale, Clock& clock, QObject* parent)
    : QObject(parent), m_store(store), m_typeTag(std::move(typeTag)), m_onCopy(std::move(onCopy)),
      m_links(std::move(links)), m_locale(std::move(locale)), m_clock(clock) {
    m_lastTypes = availableTypes();
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, &HistoryManagerModel::storeChanged);
}

QString HistoryManagerModel::tag(const ClipItem& clip) const {
    return m_typeTag ? m_typeTag(clip) : QStringLiteral("Text");
}

QStringList HistoryManagerModel::availableTypes() const {
    return HistoryTypeFilter::available(m_store.items(), [this](const ClipItem& clip) { return tag(clip); });
}

QList<ClipItem> HistoryManagerModel::filtered() const {
    QList<ClipItem> list = m_store.search(m_search);
    // A kind that has left the history filters nothing until it is cleared.
    if (!m_typeFilter || !availableTypes().contains(*m_typeFilter)) return list;
    QList<ClipItem> kept;
    for (const ClipItem& clip : list)
        if (tag(clip) == *m_typeFilter) kept.append(clip);
    return kept;
}

std::optional<ClipItem> HistoryManagerModel::selectedItem() const {
    if (!m_selection) return std::nullopt;
    for (const ClipItem& clip : m_store.items())
        if (clip.id == *m_selection) return clip;
    return std::nullopt;
}

QString HistoryManagerModel::countText() const {
    const qsizetype count = m_store.items().size();
    return formatted(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString HistoryManagerModel::emptyListText() const {
    return m_store.items().isEmpty() ? QStringLiteral("No clipboard history yet") : QStringLiteral("No matches");
}

void HistoryManagerModel::appear() {
    if (!m_selection) {
        const QList<ClipItem> list = filtered();
        if (!list.isEmpty()) m_selection = list.first().id;
    }
    loadFields(m_selection);
    refreshPreviewState(m_selection);
    Q_EMIT changed();
}

void HistoryManagerModel::disappear() { commitLabel(m_selection); }

void HistoryManagerModel::setSearch(const QString& text) {
    if (text == m_search) return;
    // The selection stays, even on a clip the search hides.
    m_search = text;
    Q_EMIT changed();
}

void HistoryManagerModel::select(const std::optional<QUuid>& id) {
    if (id == m_selection) return;
    const std::optional<QUuid> old = m_selection;
    commitLabel(old);
    m_selection = id;
    loadFields(id);
    refreshPreviewState(id);
    Q_EMIT changed();
}

void HistoryManagerModel::loadFields(const std::optional<QUuid>& id) {
    std::optional<ClipItem> clip;
    if (id)
        for (const ClipItem& item : m_store.items())
            if (item.id == *id) clip = item;
    m_editingLabel = clip && clip->label ? *clip->label : QString();
    setEditingShortcut(clip && clip->shortcut ? *clip->shortcut : QString());
}

void HistoryManagerModel::setTypeFilter(const std::optional<QString>& type) {
    if (type == m_typeFilter) return;
    m_typeFilter = type;
    keepSelectionListed();
    Q_EMIT changed();
}

void HistoryManagerModel::keepSelectionListed() {
    if (!m_selection) return;
    const QList<ClipItem> list = filtered();
    for (const ClipItem& clip : list)
        if (clip.id == *m_selection) return;
    select(list.isEmpty() ? std::nullopt : std::optional<QUuid>(list.first().id));
}

void HistoryManagerModel::setEditingLabel(const QString& text) { m_editingLabel = text; }

void HistoryManagerModel::commitLabel(const std::optional<QUuid>& id) {
    if (!id) return;
    m_store.setLabel(m_editingLabel, *id);
}

void HistoryManagerModel::setEditingShortcut(const QString& text) {
    const QString key = ClipboardHistoryStore::normalizedShortcut(text).value_or(QString());
    const bool fieldDiffers = key != text;
    m_editingShortcut = key;
    if (fieldDiffers) Q_EMIT shortcutFieldChanged(key);
    if (const auto clip = selectedItem())
        m_store.setShortcut(key.isEmpty() ? std::nullopt : std::optional<QString>(key), clip->id);
}

void HistoryManagerModel::togglePin(const ClipItem& clip) {
    m_store.togglePin(clip.id);
    // Unpinning takes the key away in the store; the field follows.
    QString key;
    for (const ClipItem& item : m_store.items())
        if (item.id == clip.id && item.shortcut) key = *item.shortcut;
    if (key != m_editingShortcut) {
        setEditingShortcut(key);
        Q_EMIT shortcutFieldChanged(key);
    }
    Q_EMIT changed();
}

void HistoryManagerModel::copy(const ClipItem& clip) {
    if (m_onCopy) m_onCopy(clip);
}

void HistoryManagerModel::remove(const ClipItem& clip) {
    QList<ClipItem> rest = filtered();
    rest.removeIf([&](const ClipItem& item) { return item.id == clip.id; });
    m_store.remove(clip.id);
    select(rest.isEmpty() ? std::nullopt : std::optional<QUuid>(rest.first().id));
    Q_EMIT changed();
}

void HistoryManagerModel::storeChanged() {
    const QStringList types = availableTypes();
    if (types != m_lastTypes) {
        m_lastTypes = types;
        if (m_typeFilter && !types.contains(*m_typeFilter)) {
            m_typeFilter.reset();
            keepSelectionListed();
        }
    }
    Q_EMIT changed();
}

std::optional<QString> HistoryManagerModel::linkText(const ClipItem& clip) { return HistoryLinkPreviewsModel::linkText(clip); }

void HistoryManagerModel::refreshPreviewState(const std::optional<QUuid>& id) {
    m_previewLoading = false;
    m_previewFailed = false;
    m_preview.reset();
    if (!id) return;
    std::optional<ClipItem> clip;
    for (const ClipItem& item : m_store.items())
        if (item.id == *id) clip = item;
    if (!clip) return;
    // Selecting reads the cache only; a fetch waits for the user's ask.
    if (const auto link = linkText(*clip); link && m_links.cached) m_preview = m_links.cached(*link);
}

void HistoryManagerModel::fetchPreview(const QString& link) {
    m_previewLoading = true;
    m_previewFailed = false;
    Q_EMIT changed();
    fetchTask(QPointer<HistoryManagerModel>(this), m_links, link);
}

QCoro::Task<> HistoryManagerModel::fetchTask(QPointer<HistoryManagerModel> self, Links links, QString link) {
    std::optional<LinkPreview> result;
    if (links.fetch) {
        auto fetching = links.fetch(link);
        result = co_await fetching;
    }
    if (!self) co_return;
    // A result for a clip the user has left behind changes nothing.
    const auto selected = self->selectedItem();
    if (!selected || linkText(*selected) != link) co_return;
    self->m_preview = result;
    self->m_previewLoading = false;
    self->m_previewFailed = !result;
    Q_EMIT self->changed();
}

HistoryManagerModel::TextPreview HistoryManagerModel::textPreview(const QString& plain) const {
    const qsizetype count = TextUtil::characterCount(plain);
    if (count <= kShownCharacters) return {plain, std::nullopt};
    return {TextUtil::prefixCharacters(plain, kShownCharacters),
            QStringLiteral("Showing the first ") + formatted(kShownCharacters) + QStringLiteral(" of ") + formatted(count) +
                QStringLiteral(" characters — use Copy for the full clip.")};
}

QString HistoryManagerModel::sizeText(const ClipItem& clip) {
    if (const auto* image = clip.content.asImage())
        return QString::number(qint64(image->pixelSize.width)) + QStringLiteral("×") +
               QString::number(qint64(image->pixelSize.height));
    return QString::number(TextUtil::characterCount(clip.content.asText()->plain)) + QStringLiteral(" chars");
}

QString HistoryManagerModel::copiedText(const QDateTime& at) const {
    // The locale's long date with abbreviated month and no weekday, then its short time.
    QString dateFormat = m_locale.dateFormat(QLocale::LongFormat);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*"));
    dateFormat.remove(weekday);
    const QDateTime local = at.toLocalTime();
    return m_locale.toString(local.date(), dateFormat.trimmed()) + QStringLiteral(", ") +
           m_locale.toString(local.time(), QLocale::ShortFormat);
}
