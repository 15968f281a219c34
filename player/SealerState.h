#pragma once
#include <memory>
#include <string>

#include "platform/gui/background_worker.h"
#include "player/SealingKeyValidator.h"
#include "sealing/KelVorakUserSealingKey.h"

// What the record sealer keeps between its dialogs and operations: the key
// file and archiver location remembered from one opening to the next, the
// key the last Validate uncovered (only a valid one is kept), the thread that
// validates keys and the worker that takes the commands' disk checks off the
// GUI thread. Owned by the main window, GUI thread only.
struct SealerState {
    std::string keyFile;
    std::string archiveLocation;
    std::unique_ptr<KelVorakUserSealingKey> userKey;
    std::unique_ptr<SealingKeyValidator> validator;
    plat::gui::BackgroundWorker disk{"sealerChecks"};
    // A sealing, unsealing or recovery dialog is open.
    bool dialogOpen = false;
    // An operation has ended and its session is being opened again; the
    // operation counts as running until the session is shown.
    bool reloadPending = false;
    // Playback has let go of the session for a seal or unseal, from the
    // start of the operation until its session is shown again: transport is
    // off.
    bool sessionReleased = false;
    // The range of the seal under way, as asked: once the session is shown
    // again, what was sealed is set beside it.
    bool sealAsked = false;
    double askedStart = 0.0, askedEnd = 0.0;
};
