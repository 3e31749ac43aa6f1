#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// A desktop on which nothing opens links, mail links or folders, for as long as it lives: no
// desktop session to ask, no $BROWSER, and application folders that hold no program, so
// xdg-open finds no method (this machine has no browser, mail program or file manager to fall
// back on either). What the variables held before comes back afterwards.
class NoDesktopHandlers {
public:
    NoDesktopHandlers() {
        set("XDG_DATA_DIRS", m_empty.path().toUtf8());
        set("XDG_CONFIG_DIRS", m_empty.path().toUtf8());
        for (const char* name : {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID"})
            set(name, std::nullopt);
    }
    ~NoDesktopHandlers() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) qputenv(it->first, *it->second);
            else qunsetenv(it->first);
        }
    }
    NoDesktopHandlers(const NoDesktopHandlers&) = delete;
    NoDesktopHandlers& operator=(const NoDesktopHandlers&) = delete;

private:
    void set(const char* name, const std::optional<QByteArray>& value) {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }

    QTemporaryDir m_empty;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};
