/*
 * Keeps the fields of a capture request consistent with each other: rate with interval, and the
 * requested header with its 24-bit counterpart.
 */
#include "grabber/CaptureSettings.h"

void CaptureSettings::SetFrameRate(int32_t fps) {
    const int32_t rate = fps == 0 ? 1 : fps;
    frameInterval.store(1.0 / rate);
    framesPerSecond.store(rate);
}

void CaptureSettings::SetRequestedFormat(const BITMAPINFOHEADER* requested) {
    if (!requested) return;
    sourceBitmapInfo.bmiHeader = *requested;
    BITMAPINFOHEADER& user = userBitmapInfo.bmiHeader;
    user.biSize = 40;
    user.biWidth = requested->biWidth;
    user.biHeight = requested->biHeight;
    user.biPlanes = 1;
    user.biBitCount = 24;
    // Widened to 64 bits before the sign is dropped, since the lowest 32-bit value has no positive
    // counterpart; 640 by -480 gives 3 * 640 * 480 = 921600 bytes.
    const int64_t w = requested->biWidth < 0 ? -int64_t{requested->biWidth} : requested->biWidth;
    const int64_t h = requested->biHeight < 0 ? -int64_t{requested->biHeight} : requested->biHeight;
    const int64_t size = 3 * w * h;
    user.biSizeImage = size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

bool CaptureSettings::SetEncodingQualityByPercentage(uint32_t percent) {
    if (percent == 0 || percent > 100) return false;
    encodingQuality.store(percent);
    return true;
}
