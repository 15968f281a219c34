#include "player/SealingWorker.h"

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/sync/event.h"

SealingThreadRequest::~SealingThreadRequest() {
    if (!key.empty()) WipeSecret(key.data(), key.size());
}

std::string ArchiveLossQuestion(const std::vector<std::string>& copies) {
    std::string text =
        "The range covers these recordings only in part. Their archive copies are deleted whole, so the archive "
        "loses their plain recording outside the range:\n";
    for (const std::string& copy : copies) text += "\n" + copy;
    text += "\n\nSeal the range and delete these archive copies?";
    return text;
}

bool RunSealingOperation(const SealingThreadRequest& request, const SealingWorkerLinks& links) {
    const auto status = [&](const std::string& line) {
        if (links.status) links.status(links.context, line.c_str());
    };
    if (links.sessionReleased) links.sessionReleased->Wait();
    SessionRequest own = request.session;
    own.autoRefresh = false;
    std::unique_ptr<PlayerSession> session = OpenPlayerSession(own);
    if (!session->info.opened || !session->media || !session->decoder) {
        status("Error!  The session cannot be opened: " + session->info.caption);
        status("FAILED!");
        return false;
    }
    KelVorakSealingSession sealing(session->decoder->getAudioDecoderGroup(), session->decoder->getVideoDecoder(),
                                   session->media.get());
    sealing.setProgressCallback(links.progress, links.context);
    sealing.setStatusCallback(links.status, links.context);
    const uint32_t keyLength = static_cast<uint32_t>(request.key.size());
    if (request.seal && !request.archiveLocation.empty()) {
        const std::vector<std::string> copies =
            sealing.archiveCopiesLosingPlainPortions(request.start, request.end, request.archiveLocation);
        if (!copies.empty() && !(links.ask && links.ask(ArchiveLossQuestion(copies)))) {
            status("Sealing cancelled: nothing was changed.");
            return false;
        }
    }
    const bool ok = request.seal ? sealing.sealTimeRange(request.start, request.end, request.key.data(), keyLength,
                                                         request.archiveLocation)
                                 : sealing.unsealTimeRange(request.start, request.end, request.key.data(), keyLength,
                                                           request.archiveLocation);
    AvDebugLogger::getInstance()->log(3, "Pellucan: %s %.0f to %.0f %s", request.seal ? "sealing" : "unsealing", request.start, request.end,
                                      ok ? "succeeded" : "failed");
    return ok;
}
