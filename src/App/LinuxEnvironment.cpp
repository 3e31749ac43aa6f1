#include "App/LinuxEnvironment.h"

#include "Base/Clock.h"
#include "Platform/ArchiveWriter.h"
#include "Platform/CloudFolder.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/Keychain.h"
#include "Platform/OnDeviceLanguageModel.h"
#include "Platform/TextRecognizer.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>

namespace {

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

LinuxEnvironment::LinuxEnvironment()
    : m_pasteboard(QGuiApplication::clipboard()), m_workspace(applicationConnection()) {}
LinuxEnvironment::~LinuxEnvironment() = default;

AppCoordinator::Environment LinuxEnvironment::fill(AppCoordinator::Environment env) {
    if (!env.clock) env.clock = &Clock::system();
    if (!env.defaults) env.defaults = &UserDefaults::standard();
    if (!env.pasteboard) env.pasteboard = &m_pasteboard;
    if (!env.workspace) env.workspace = &m_workspace;
    if (!env.keychain) env.keychain = &Keychain::system();
    if (!env.archiveWriter) env.archiveWriter = &ArchiveWriter::system();
    if (!env.textRecognizer) env.textRecognizer = &TextRecognizer::system();
    if (!env.appleScript) env.appleScript = &m_appleScript;
    if (!env.shortcuts) env.shortcuts = &m_shortcuts;
    if (!env.cloudFolder) env.cloudFolder = &CloudFolder::shared();
    if (!env.onDeviceModel) env.onDeviceModel = &OnDeviceLanguageModel::shared();
    if (!env.spellChecker) env.spellChecker = &HunspellSpellChecker::shared();
    if (!env.keyTap) env.keyTap = &m_keyTap;
    if (!env.keySynthesizer) env.keySynthesizer = &m_keySynthesizer;
    if (!env.globalHotKeys) env.globalHotKeys = &m_globalHotKeys;
    return env;
}
