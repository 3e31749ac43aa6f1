// The coordinator's dictation road: the dictate hot key and the menu entry start and stop the
// session, the popup follows its status and live text, and a finished transcript goes where the
// user picks in the save choice.
#include "App/AppCoordinator.h"

#include "Actions/FileNamer.h"
#include "Actions/NoteExporter.h"
#include "Actions/RunRecord.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Dictation/DictationActivation.h"
#include "Actions/DictationAutomation.h"
#include "Dictation/DictationModelMenu.h"
#include "Dictation/DictationModelStore.h"
#include "Dictation/DictationPauseStop.h"
#include "Dictation/DictationSegments.h"
#include "Dictation/TranscriptBuilder.h"
#include "Base/AtomicFile.h"
#include "MenuBar/MenuBarModel.h"
#include "Platform/Pasteboard.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/Uptime.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace {
MenuBarModel::DictationModelPresentation menuRows(const DictationModelState& state) {
    const DictationModelMenu::Presentation p =
        DictationModelMenu::presentation(state, PocketSphinxSpeechEngine::defaultModelsFolder());
    return {p.statusTitle, p.statusToolTip, p.actionTitle, p.actionToolTip, p.actionIsCancel, p.dictateEnabled};
}

}  // namespace

void AppCoordinator::wireDictation() {
    QPointer<AppCoordinator> self(this);
    DictationController& d = m_dictation;
    d.onStatusChange = [self](DictationController::Status status) {
        if (self) self->dictationStatusChanged(status);
    };
    d.onLiveTranscript = [self](const QString& text) {
        if (self) self->m_popup->updateDictationPartial(text);
    };
    d.onPauseCountdown = [self](bool counting) {
        if (!self) return;
        if (!counting) {
            self->m_popup->updateDictationLabel(std::nullopt);
            return;
        }
        self->m_popup->updateDictationLabel(self->m_interceptor->isRunning()
                                                ? QStringLiteral("Stopping — speak or press a key to continue")
                                                : QStringLiteral("Stopping — speak to continue"));
    };
    d.onFailed = [self](const QString& message, bool openMicSettings) {
        if (!self) return;
        // The desktop has no microphone switch of its own to open; the sentence says where to look.
        self->m_popup->fail(openMicSettings
                                ? message + QStringLiteral(" — allow it in your desktop's privacy settings, then try again")
                                : message);
    };
    d.onPauseStop = [self] {
        if (self) self->pauseStopDictation();
    };
    d.onSilenceEnd = [self] {
        if (self) self->silenceEndDictation();
    };
    d.onSegment = [self](const DictationTranscript& segment) {
        if (self) self->dictationSegmentClosed(segment);
    };
    d.onFinished = [self](const DictationTranscript& transcript) {
        if (self) self->dictationFinished(transcript);
    };
    PopupModel& model = m_popup->model();
    model.onDictationStop = [self] {
        if (self) self->stopDictation();
    };
    model.onDictationSave = [self](PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript) {
        if (self) self->saveDictation(choice, transcript);
    };
}

void AppCoordinator::wireDictationModel() {
    QPointer<AppCoordinator> self(this);
    // Each opening of the menu probes afresh and shows what is known now.
    DictationModelStore* models = m_env.dictationModels;
    m_menuBar->refreshDictationModel = [models] {
        models->refresh();
        return menuRows(models->state());
    };
    m_menuBar->onDownloadDictationModel = [models] { models->download(); };
    m_menuBar->onCancelDictationModelDownload = [models] { models->cancelDownload(); };
    QObject::connect(models, &DictationModelStore::stateChanged, this,
                     [self](const DictationModelState& state) {
                         if (self) self->m_menuBar->refreshDictationModelItems(menuRows(state));
                     });
}

double AppCoordinator::dictationUptime() const {
    return m_env.dictation.uptime ? m_env.dictation.uptime() : systemUptime();
}

void AppCoordinator::dictateHotKeyPressed() {
    applyDictationOutcome(m_dictateHold.press(DictationActivationMode::read(UserDefaults::standard()),
                                              m_dictation.isActive(), dictationUptime()));
}

void AppCoordinator::dictateHotKeyReleased() {
    applyDictationOutcome(m_dictateHold.release(DictationActivationMode::read(UserDefaults::standard()),
                                                m_dictation.isActive(), dictationUptime()));
}

void AppCoordinator::applyDictationOutcome(DictationHoldPolicy::Outcome outcome) {
    switch (outcome) {
    case DictationHoldPolicy::Outcome::start: startDictation(); break;
    case DictationHoldPolicy::Outcome::stop: stopDictation(); break;
    case DictationHoldPolicy::Outcome::latch:
        m_logger.info(QStringLiteral("Dictation latched: held under %1 ms — the next press stops it")
                          .arg(qRound(DictationActivationMode::kLatchThresholdSeconds * 1000)));
        break;
    case DictationHoldPolicy::Outcome::ignore: break;
    }
}

void AppCoordinator::toggleDictation() {
    if (m_dictation.isActive())
        stopDictation();
    else
        startDictation();
}

void AppCoordinator::startDictation() {
    if (m_dictation.isActive()) return;
    m_logger.info(QStringLiteral("Dictation requested"));
    cancelInFlightWork();
    m_dictationPasteTarget = frontmostPasteTarget();
    resetDictationSegmentSession(m_dictationPasteTarget);
    m_popup->showDictation();
    m_dictation.start();
}

void AppCoordinator::stopDictation() {
    m_dictation.stop();
    // A stop that abandoned a preparing session leaves nothing to show.
    if (!m_dictation.isActive() && m_popup->model().phase().is(PopupPhase::dictating)) m_popup->dismiss();
}

void AppCoordinator::resetDictationSegmentSession(const std::optional<RunningApp>& pinning) {
    m_dictationSegmentTarget = pinning;
    m_dictationDidSegment = false;
    m_dictationSegmentsDelivered = 0;
    m_dictationSessionClipID.reset();
    m_dictationSessionText.clear();
    m_dictationAutomationChangeCount = m_env.pasteboard->changeCount();
}

void AppCoordinator::dictationStatusChanged(DictationController::Status status) {
    m_env.dictationModels->noteDictationStatus(status);
    switch (status) {
    case DictationController::Status::downloadingModel:
        m_popup->updateDictationLabel(QStringLiteral("Downloading the speech model…"));
        break;
    case DictationController::Status::listening: m_popup->updateDictationLabel(std::nullopt); break;
    case DictationController::Status::finishing: m_popup->updateDictationLabel(QStringLiteral("Finishing…")); break;
    case DictationController::Status::idle: m_dictateHold = DictationHoldPolicy(); break;
    case DictationController::Status::preparing: break;
    }
}

void AppCoordinator::pauseStopDictation() {
    m_logger.info(QStringLiteral("Dictation stopped by a %1 pause")
                      .arg(DictationSegments::label(DictationPauseStop::threshold(UserDefaults::standard()))));
    stopDictation();
}

void AppCoordinator::silenceEndDictation() {
    m_logger.info(QStringLiteral("Dictation ended by %1s of silence after %2 delivered segment(s)")
                      .arg(qint64(DictationSegments::sessionEnd(UserDefaults::standard())))
                      .arg(m_dictationSegmentsDelivered));
    stopDictation();
}

void AppCoordinator::dictationFinished(const DictationTranscript& transcript) {
    if (m_dictationDidSegment) {
        finishSegmentedDictation(transcript);
        return;
    }
    if (transcript.text.isEmpty()) {
        m_popup->fail(QStringLiteral("Didn't hear anything — nothing to save"));
        return;
    }
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean(DictationSegments::kAutomationKey)) {
        const QList<DictationAutomation::Step> steps =
            DictationAutomation::activeSteps(DictationAutomation::steps(defaults));
        if (!steps.isEmpty()) {
            // The program in front now receives the paste, unless that is Quillory itself.
            if (auto front = frontmostPasteTarget()) m_dictationPasteTarget = front;
            runDictationAutomation(steps, transcript);
            return;
        }
    }
    m_popup->showDictationSave(transcript, std::nullopt);
}

void AppCoordinator::cancelDictationAutomation() {
    m_dictationAutomationTask.cancel();
    m_pendingDictationSegments.clear();
    m_dictationTail.reset();
    m_dictationSegmentTask.cancel();
}

void AppCoordinator::showDictationResult(const PopupPhase::Done& done) {
    m_popup->model().setResultExpanded(false);
    m_popup->model().setPhase(PopupPhase{done});
    m_popup->cornerAnchored = true;
    PopupPanel& panel = m_popup->panel();
    panel.setFrame(m_popup->clampedFrame(panel.frame().size()));
    m_popup->scheduleTimeout(done.resultText ? 5 : 1.4);
}

void AppCoordinator::saveDictation(PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript) {
    const QString text = transcript.text;
    const QString words = QString::number(TranscriptBuilder::wordCount(text));
    const auto record = [this, &text] {
        return m_historyStore->recordText(text, std::nullopt, QStringLiteral("Dictation"), ClipItem::ownBundleID(),
                                          m_clock.now());
    };
    PopupPhase::Done done;
    done.engine = kDictationEngineName;
    switch (choice) {
    case PopupModel::DictationSaveChoice::copy:
        ClipboardWriter::write(text, std::nullopt, *m_env.pasteboard);
        record();
        RunRecord::stamp(QStringLiteral("Dictation copied (") + words + QStringLiteral(" words)"), m_clock);
        done.resultText = text;
        showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::clip:
        if (!record()) {
            ClipboardWriter::write(text, std::nullopt, *m_env.pasteboard);
            QString why = QStringLiteral("History doesn't keep this content type — copied to the clipboard instead");
            if (!m_historyStore->isEnabled())
                why = QStringLiteral("Clipboard history is off — copied to the clipboard instead");
            else if (m_historyStore->isPaused())
                why = QStringLiteral("Clipboard history is paused — copied to the clipboard instead");
            m_popup->fail(why);
            return;
        }
        RunRecord::stamp(QStringLiteral("Dictation saved to history (") + words + QStringLiteral(" words)"), m_clock);
        done.label = QStringLiteral("Saved to History");
        showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::notes:
        if (const std::optional<QString> problem = NoteExporter::createNote(*m_env.appleScript, text)) {
            m_popup->fail(*problem);
            return;
        }
        RunRecord::stamp(QStringLiteral("Dictation sent to Notes (") + words + QStringLiteral(" words)"), m_clock);
        done.deliveredTo = QStringLiteral("Notes");
        showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::file: saveDictationFile(text); return;
    }
}

void AppCoordinator::saveDictationFile(const QString& text) {
    m_popup->stopTimeout();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString proposed = FileNamer::datedBase(QStringLiteral("Dictation"), m_clock.now().toLocalTime()) +
                             QStringLiteral(".txt");
    const QString path = dictationSavePanel ? dictationSavePanel(downloads, proposed)
                                            : QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Transcript"),
                                                                           QDir(downloads).filePath(proposed));
    if (path.isEmpty()) {
        m_popup->scheduleTimeout(PopupPanelController::dictationSaveDelay);
        return;
    }
    const QString error = AtomicFile::write(path, text.toUtf8(), 0644);
    if (!error.isEmpty()) {
        m_logger.error(QStringLiteral("Dictation file save failed: ") + error);
        m_popup->fail(QStringLiteral("Couldn't save: ") + error);
        return;
    }
    m_logger.info(QStringLiteral("Dictation transcript saved to ") + path);
    RunRecord::stamp(QStringLiteral("Dictation saved to ") + path, m_clock);
    m_popup->showSaved(QFileInfo(QFileInfo(path).absolutePath()).fileName(), path);
}
