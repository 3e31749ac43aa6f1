#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

// The user-defaults database: a typed key/value store kept as one JSON object in a file
// (written atomically after each change), or only in memory when it has no file.
// Values keep their type: string (QString), integer (qint64), real (double), boolean,
// array (QVariantList), dictionary (QVariantMap) and data (QByteArray).
// The typed getters convert the way a property-list defaults database does: numbers and
// "true"/"false"/"YES"/"NO" strings read as booleans, numeric strings as numbers.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // No path: an in-memory store (for tests). A path: loaded now, saved on every change.
    explicit UserDefaults(const QString& path = {}, QObject* parent = nullptr);

    // Where the program's own store is kept ("$XDG_CONFIG_HOME/Quillory/defaults.json").
    static QString standardPath();
    // The former product's store, read-only use ("$XDG_CONFIG_HOME/Vorlang/defaults.json").
    static std::unique_ptr<UserDefaults> legacy();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;  // invalid QVariant when absent

    std::optional<QString> string(const QString& key) const;     // strings, and numbers as text
    bool boolean(const QString& key) const;                       // false when absent
    qint64 integer(const QString& key) const;                     // 0 when absent
    double real(const QString& key) const;                        // 0 when absent
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;  // only when every element is a string
    std::optional<QVariantMap> dictionary(const QString& key) const;
    // A dictionary whose every value is an integer (counters); none when absent or of another shape.
    std::optional<QVariantMap> integerDictionary(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // An invalid QVariant removes the key. Integers of any width are kept as integers.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList keys() const;
    QString filePath() const { return m_path; }

    // The JSON form of the whole store, as it is written to the file.
    QByteArray toJson() const;

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    void load();
    void save() const;

    QString m_path;
    bool m_readOnly = false;
    // The file is there but could not be opened, or was damaged and no copy of it could be kept.
    bool m_savesBlocked = false;
    QVariantMap m_values;
};
