/*
 * Builds GUI resources from files or filled loaders and keeps them in a doubly linked list, oldest
 * to newest, which serves as the cache and as the record of what to free. A load picks the
 * resource type, asks the cache, resolves the path, builds the object, and only after success
 * gives it a key and links it in. The list holds no reference of its own: the last Release deletes
 * a resource, and its destructor takes it out of the list. The readers and the loaders' pixel and
 * sample memory are handled here too.
 */
#include "gui/ResourceManager.h"

#include "gui/VideoResource.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "gui/Font.h"
#include "gui/ImageSound.h"

namespace TalGui {

namespace {

// Bounded copy that always terminates; returns false when the text did not fit.
bool CopyBounded(char* out, size_t size, const char* text) {
    // The size must be at least 1 to leave room for the terminator. With size 64, a text of 63
    // characters fits, while one of 64 is cut to 63 and gives false.
    const size_t n = std::strlen(text);
    const size_t take = n < size ? n : size - 1;
    std::memcpy(out, text, take);
    out[take] = '\0';
    return n < size;
}

// Produces keys such as "RscImage::back.tga". The prefix "RscImage::" takes 10 of the 63 usable
// characters, which leaves 53 for an image's name.
bool BuildKey(char (&out)[Resource::kKeySize], const char* typeName, const char* name) {
    std::string key = std::string(typeName) + "::" + name;
    return CopyBounded(out, sizeof(out), key.c_str());
}

// Accepts both kinds of slash, so game and host notation give the same name. The result points
// into fileName and lives only as long as it does.
const char* BaseName(const char* fileName) {
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

const char* Extension(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    return dot ? dot + 1 : "";
}

}  // namespace

// ---- resource base --------------------------------------------------------------------------------

Resource::~Resource() {
    // Joins the two neighbours to each other. A resource that was never registered has null links
    // and a null manager, so all these steps do nothing.
    if (older) older->newer = newer;
    if (newer) newer->older = older;
    if (manager) {
        // At either end of the list the manager's own pointer must move on as well, or it would
        // keep pointing at the deleted object.
        if (manager->oldest == this) manager->oldest = newer;
        if (manager->newest == this) manager->newest = older;
    }
    older = newer = nullptr;
    manager = nullptr;
}

// Uses the virtual TypeName, so call it on the finished object, not from a base constructor.
void Resource::SetKey(Resource* r, const char* name) {
    if (!r) return;
    BuildKey(r->key, r->TypeName(), name ? name : "");
}

void Resource::Register(Resource* r, RscManager_DX9* m) {
    // A set manager pointer is the mark of being registered. Linking a resource twice would break
    // the list.
    if (!r || !m || r->manager) return;
    r->manager = m;
    r->older = m->newest;
    r->newer = nullptr;
    if (m->newest)
        m->newest->newer = r;
    else
        m->oldest = r;
    m->newest = r;
}

// ---- loaders ----------------------------------------------------------------------------------------

int32_t ImageLoader::BytesPerPixel(int32_t format) {
    switch (format) {
        case kA8R8G8B8:
        case kX8R8G8B8: return 4;
        case kX1R5G5B5: return 2;
        case kA8: return 1;
        // 0 stands for an unknown format, which Allocate refuses.
        default: return 0;
    }
}

bool ImageLoader::Allocate(int32_t w, int32_t h, int32_t f) {
    // The old pixels go first, so after any failure below pixels is null and format is kNone. The
    // other fields may still hold earlier values.
    FreePixels();
    const int32_t bpp = BytesPerPixel(f);
    if (w <= 0 || h <= 0 || bpp == 0) return false;
    // Multiplied as size_t because the product can exceed 32 bits: 40000 * 30000 * 4 is 4.8
    // billion bytes.
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp);
    pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels) return false;
    width = w;
    height = h;
    bytesPerPixel = bpp;
    // Rows carry no padding. The memory itself is not cleared, so the caller must fill every row.
    pitch = w * bpp;
    format = f;
    return true;
}

void ImageLoader::FreePixels() {
    std::free(pixels);
    pixels = nullptr;
    format = kNone;
}

SoundLoader::~SoundLoader() { std::free(samples); }

// ---- file readers -----------------------------------------------------------------------------------

int FileReader::Open(const char* path) {
    // Lets one reader be opened again without leaking the earlier stream.
    Close();
    if (!path) return EINVAL;
    file = Platform::OpenRegularFileStream(path);
    // Falls back to ENOENT when errno is 0, since returning 0 would report success.
    return file ? 0 : (errno ? errno : ENOENT);
}

uint32_t FileReader::Read(void* buffer, uint32_t count) {
    if (!file || !buffer) return 0;
    // A short count means the end of the file or an error. The loaders' read loops take 0 as the
    // end.
    return static_cast<uint32_t>(std::fread(buffer, 1, count, file));
}

int32_t FileReader::Skip(int32_t count) {
    if (!file) return 0;
    // Seeking past the end of a file can succeed, so a truncated file shows up only at the next
    // Read.
    return std::fseek(file, count, SEEK_CUR);
}

void FileReader::Close() {
    if (file) std::fclose(file);
    file = nullptr;
}

uint32_t MemoryReader::Read(void* buffer, uint32_t count) {
    if (!data || !buffer) return 0;
    // Relies on pos never exceeding size, which Skip keeps true. Otherwise the subtraction would
    // wrap to a huge count.
    const size_t left = size - pos;
    const size_t n = count < left ? count : left;
    std::memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<uint32_t>(n);
}

int32_t MemoryReader::Skip(int32_t count) {
    if (!data) return 0;
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart. Skipping -11
    // from position 10 fails and leaves pos unchanged.
    if (count < 0 && static_cast<size_t>(-static_cast<int64_t>(count)) > pos) return -1;
    pos = static_cast<size_t>(static_cast<int64_t>(pos) + count);
    if (pos > size) pos = size;  // like fseek, past the end is allowed; reads then give nothing
    return 0;
}

// ---- manager ----------------------------------------------------------------------------------------

RscManager_DX9::RscManager_DX9(Gfx::Device* d, Platform::Audio::SoundDevice* s) : device(d), sound(s) {}

// Works because each resource's destructor moves newest to its older neighbour, which ends the
// loop. Holders of references must be done with them by now, as their objects are deleted too.
RscManager_DX9::~RscManager_DX9() {
    while (newest) delete newest;  // the destructor unlinks it
}

// The path is put in front of file names as it stands, so it must end with its own separator.
void RscManager_DX9::SetBasePath(const char* path) { CopyBounded(basePath, sizeof(basePath), path ? path : ""); }

void RscManager_DX9::SetRootFolder(const char* folder) {
    CopyBounded(rootFolder, sizeof(rootFolder), folder && *folder ? folder : ".");
}

int32_t RscManager_DX9::CountRegistered() const {
    int32_t n = 0;
    for (Resource* r = oldest; r; r = r->newer) ++n;
    return n;
}

Resource* RscManager_DX9::FindCached(const char* name, const char* typeName) {
    char wanted[Resource::kKeySize];
    // A key cut to fit could name another file: such names are never shared.
    if (!BuildKey(wanted, typeName, name)) return nullptr;
    for (Resource* r = oldest; r; r = r->newer) {
        // Case is ignored, so "Back.tga" and "BACK.TGA" share one object.
        if (strcasecmp(r->key, wanted) == 0) {
            ++r->referenceCount;
            return r;
        }
    }
    return nullptr;
}

Resource* RscManager_DX9::Load(const char* fileName, const char* typeOrNull) {
    if (!fileName) return nullptr;
    // The key leaves out the folder: after "a/ok.tga" is loaded, "b/ok.tga" returns that same
    // image while it lives. Names must therefore be unique within a type.
    const char* base = BaseName(fileName);
    // A given type overrides the extension, so a file with any name can be loaded as, say, "tga".
    const char* type = typeOrNull ? typeOrNull : Extension(fileName);
    const std::string gamePath = std::string(basePath) + fileName;
    // Refuses a path of 260 characters or more instead of cutting it, as a cut path could name
    // another file.
    if (gamePath.size() >= kPathSize) return nullptr;

    Resource* made = nullptr;
    // The fourth letter, right after "Rsc", tells the kinds apart from here on: I, S, F or V.
    const char* typeName = nullptr;
    if (strcasecmp(type, "tga") == 0) {
        typeName = "RscImage";
    } else if (strcasecmp(type, "wav") == 0) {
        typeName = "RscSound";
    } else if (strcasecmp(type, "btf") == 0 || strcasecmp(type, "vtf") == 0) {
        typeName = "RscFont";
    } else if (strcasecmp(type, "ogv") == 0) {
        typeName = "RscVideo";
    } else {
        return nullptr;
    }
    // Every video plays on its own: one object per load, never looked up in the cache; like every
    // resource it is registered, so the manager frees one still alive when it goes.
    if (typeName[3] != 'V')
        if (Resource* cached = FindCached(base, typeName)) return cached;

    std::string path;
    // A cache hit has already returned, so the path is resolved only for something that has to be
    // built.
    if (!Platform::SafeGamePath(rootFolder, gamePath, path)) return nullptr;
    if (typeName[3] == 'V') {
        // Allocated on the heap, unlike the reader further down, because it is handed to the video
        // object. Load deletes it only when the file did not open.
        auto* reader = new FileReader(path.c_str());
        if (!reader->IsOpen()) {
            delete reader;
            LogWarning("gui", "%s: video missing or unreadable", path.c_str());
            return nullptr;
        }
        auto* video = new Rsc_TheoraVideo_DX9(reader, device, sound);
        if (!video->uTexture) {
            LogWarning("gui", "%s: %s", path.c_str(),
                       video->hasVideo ? "the video's textures could not be made" : "no Theora picture stream to show");
            delete video;
            return nullptr;
        }
        Resource::SetKey(video, base);
        Resource::Register(video, this);
        return video;
    }
    FileReader reader(path.c_str());
    if (!reader.IsOpen()) return nullptr;

    if (typeName[3] == 'I') {
        TgaLoader loader(&reader);
        // The loader read all it needs in its constructor, so the file can close before the device
        // object is made. The decoded copy goes at the end of this block.
        reader.Close();
        auto* image = new Rsc_Image_DX9(device, &loader);
        // An unreadable picture and a failed texture both end here, since either leaves texture
        // null.
        if (!image->texture) {
            delete image;
            return nullptr;
        }
        made = image;
    } else if (typeName[3] == 'S') {
        WaveLoader loader(&reader);
        reader.Close();
        auto* s = new Rsc_Sound_DX9(&loader, sound);
        if (!s->buffer) {
            delete s;
            return nullptr;
        }
        made = s;
    } else {
        Rsc_Font* font = nullptr;
        if (strcasecmp(type, "btf") == 0)
            font = new Rsc_BitmapFont(&reader, this);
        else
            font = new Rsc_VectorFont(&reader);
        reader.Close();
        // A font whose type is still 0 did not load.
        if (font->type == 0) {
            delete font;
            return nullptr;
        }
        made = font;
    }
    // The object starts with a count of 1, which belongs to the caller, and registering adds none.
    // A resource that is released by its last user therefore leaves the cache at once.
    Resource::SetKey(made, base);
    Resource::Register(made, this);
    return made;
}

Resource* RscManager_DX9::CreateFromMemory(IMemResource* loader) {
    if (!loader) return nullptr;
    const char* type = loader->TypeName();
    if (!type || !*type) return nullptr;
    Resource* made = nullptr;
    if (strcasecmp(type, "RscImage") == 0) {
        // The cast trusts the type name, so a loader that answers "RscImage" must really be an
        // ImageLoader. The loader remains the caller's to delete.
        auto* image = new Rsc_Image_DX9(device, static_cast<ImageLoader*>(loader));
        if (!image->texture) {
            delete image;
            return nullptr;
        }
        made = image;
    } else if (strcasecmp(type, "RscSound") == 0) {
        auto* s = new Rsc_Sound_DX9(static_cast<SoundLoader*>(loader), sound);
        if (!s->buffer) {
            delete s;
            return nullptr;
        }
        made = s;
    } else {
        return nullptr;
    }
    // All resources made from memory get the same name, so several entries of one type can carry
    // an identical key.
    Resource::SetKey(made, "<mem>");
    Resource::Register(made, this);
    return made;
}

}  // namespace TalGui
