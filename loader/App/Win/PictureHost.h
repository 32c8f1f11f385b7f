#pragma once

#include <string>

#include "Image/CImageJob.h"

// What the picture object (CQLImage) asks of the program around it, set by the application
// once it exists. Without a host (the picture object alone, as the fuzz target and the tools
// link it) a picture loads and saves without progress, embeds no thumbnail and names its
// temporary files as the safe save does by itself.
struct PictureProgress {
    // The progress function of the present long operation and its user data; null: none.
    ProgressFn callback = nullptr;
    void* user = nullptr;
    // Starts a new phase of that operation with a text (a string number); may be null.
    void (*newPhase)(void* user, unsigned textId) = nullptr;
};

struct PictureHost {
    // The progress of the operation now running (the application's progress window).
    PictureProgress (*progress)() = nullptr;
    // Whether a thumbnail may be written into a file of this format.
    bool (*canEmbedThumbnail)(int format) = nullptr;
    // Writes the thumbnail into the picture file (safely); FALSE when none was written.
    bool (*embedThumbnail)(const std::string& path) = nullptr;
    // Names the temporary file of a safe save beside the target (CSafeSave's name maker).
    void (*makeTempName)(char* buffer) = nullptr;
};

// Installs the host (null removes it). The host must live as long as pictures use it.
void SetPictureHost(const PictureHost* host);
const PictureHost* GetPictureHost();

// The host's answers, with the defaults of no host.
PictureProgress CurrentPictureProgress();
bool PictureMayEmbedThumbnail(int format);
bool EmbedPictureThumbnail(const std::string& path);
