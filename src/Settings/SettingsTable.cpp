#include "Settings/SettingsTable.h"

#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

SettingsTable::SettingsTable(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (StoredSettings::find(key)) Q_EMIT settingChanged(key);
    });
}

QVariant SettingsTable::setting(const QString& key) const { return StoredSettings::read(key, m_defaults); }
QString SettingsTable::stringSetting(const QString& key) const { return StoredSettings::string(key, m_defaults); }
bool SettingsTable::boolSetting(const QString& key) const { return StoredSettings::boolean(key, m_defaults); }
double SettingsTable::realSetting(const QString& key) const { return StoredSettings::real(key, m_defaults); }
qint64 SettingsTable::intSetting(const QString& key) const { return StoredSettings::integer(key, m_defaults); }
void SettingsTable::setSetting(const QString& key, const QVariant& value) { m_defaults.set(key, value); }
