#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class UserDefaults;

// The stored settings as the settings window's models read and write them: each read is the
// table's effective value at that moment, each write goes to the defaults at once, and every
// change of a listed setting, whoever wrote it, is announced. Built before the models that
// share it, so none of them needs the others to reach a setting.
class SettingsTable : public QObject {
    Q_OBJECT
public:
    explicit SettingsTable(UserDefaults& defaults, QObject* parent = nullptr);

    QVariant setting(const QString& key) const;
    QString stringSetting(const QString& key) const;
    bool boolSetting(const QString& key) const;
    double realSetting(const QString& key) const;
    qint64 intSetting(const QString& key) const;
    void setSetting(const QString& key, const QVariant& value);

Q_SIGNALS:
    // A stored setting of the table changed, whoever wrote it.
    void settingChanged(const QString& key);

private:
    UserDefaults& m_defaults;
};
