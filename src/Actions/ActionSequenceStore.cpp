#include "Actions/ActionSequenceStore.h"

#include "Actions/ActionUsage.h"
#include "Actions/AutoActionRules.h"
#include "Actions/SequenceRun.h"
#include "Platform/AppPaths.h"
#include "Base/JsonUtil.h"

#include <memory>

namespace {

const QString kFileName = QStringLiteral("action-sequences.json");

}  // namespace

ActionSequenceStore::ActionSequenceStore(UserDefaults& defaults, const QString& path, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_file(path.isEmpty() ? storeURL() : path) {
    load();
}

QString ActionSequenceStore::storeURL() { return AppPaths::applicationSupport() + QLatin1Char('/') + kFileName; }

void ActionSequenceStore::load() {
    bool readable = true;
    const std::optional<QByteArray> bytes = m_file.read(&readable);
    if (const QString note = m_file.leftoversNote(); !note.isEmpty()) m_logger.info(note);
    if (!bytes) return;
    if (!readable) {
        m_logger.error(kFileName + QStringLiteral(" unreadable; it is left untouched"));
        return;
    }
    const nlohmann::json doc = JsonUtil::parse(*bytes);
    bool ok = doc.is_array();
    QList<ActionSequence> list;
    if (ok) {
        for (const auto& element : doc) {
            auto sequence = ActionSequence::fromJson(element);
            if (!sequence) {
                ok = false;
                break;
            }
            list.append(*sequence);
        }
    }
    if (ok) {
        m_sequences = list;
        return;
    }
    if (const auto copy = m_file.setAside(*bytes))
        m_logger.error(kFileName + QStringLiteral(" unreadable; saved a copy to ") + *copy);
    else
        m_logger.error(kFileName + QStringLiteral(" unreadable and no copy could be saved; it is left untouched"));
}

bool ActionSequenceStore::persist() {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ActionSequence& sequence : m_sequences) array.push_back(sequence.toJson());
    const QString failure = m_file.write(JsonUtil::dump(array, 2));
    if (!failure.isEmpty()) m_logger.error(QStringLiteral("Failed to save action sequences: ") + failure);
    if (m_saveFailed != !failure.isEmpty()) {
        m_saveFailed = !failure.isEmpty();
        Q_EMIT saveFailedChanged();
    }
    return failure.isEmpty();
}

void ActionSequenceStore::setSequences(QList<ActionSequence> sequences) {
    m_sequences = std::move(sequences);
    Q_EMIT sequencesChanged();
}

void ActionSequenceStore::rename(const QUuid& id, const QString& name) {
    for (qsizetype i = 0; i < m_sequences.size(); ++i) {
        if (m_sequences[i].id != id) continue;
        if (m_sequences[i].name == name) return;
        QList<ActionSequence> list = m_sequences;
        list[i].name = name;
        setSequences(std::move(list));
        persist();
        return;
    }
}

void ActionSequenceStore::setSteps(const QUuid& id, const QStringList& stepIDs) {
    for (qsizetype i = 0; i < m_sequences.size(); ++i) {
        if (m_sequences[i].id != id) continue;
        if (m_sequences[i].stepIDs == stepIDs) return;
        QList<ActionSequence> list = m_sequences;
        list[i].stepIDs = stepIDs;
        setSequences(std::move(list));
        persist();
        return;
    }
}

void ActionSequenceStore::remove(const QUuid& id) {
    const QString sequenceID = QStringLiteral("sequence-") + JsonUtil::uuidString(id);
    QList<ActionSequence> list = m_sequences;
    list.removeIf([&](const ActionSequence& s) { return s.id == id; });
    setSequences(std::move(list));
    AutoActionRules::removeRules(m_defaults, sequenceID);
    ActionUsage::clear(sequenceID, m_defaults);
    persist();
}

void ActionSequenceStore::removeSteps(const QString& actionID) {
    QList<ActionSequence> list = m_sequences;
    bool changed = false;
    for (ActionSequence& sequence : list)
        if (sequence.stepIDs.removeAll(actionID) > 0) changed = true;
    if (!changed) return;
    setSequences(std::move(list));
    persist();
}

QList<QPair<ActionSequence, QList<TextAction>>> ActionSequenceStore::runnableSequences(
    const QList<TextAction>& actions) const {
    QList<QPair<ActionSequence, QList<TextAction>>> runnable;
    for (const ActionSequence& sequence : m_sequences) {
        const auto steps = SequenceRun::resolveSteps(sequence, actions);
        if (!steps || steps->isEmpty() || SequenceRun::validationIssue(*steps)) continue;
        runnable.append({sequence, *steps});
    }
    return runnable;
}
