/*
 * Lets a C decoding library read a ByteSource as if it were a file. The user pointer is a
 * VirtualFile, whose position the seek and read callbacks share.
 */
#include "InputDecoders.h"

namespace render::input
{
namespace
{
VirtualFile& asFile (void* userData) { return *static_cast<VirtualFile*> (userData); }

} // namespace

SF_VIRTUAL_IO virtualIo {
    [] (void* user) -> sf_count_t { return asFile (user).source->size(); },
    [] (sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto& file = asFile (user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position
                                                                            : file.source->size();
        sf_count_t target = 0;
        // An overflowing or negative target fails and leaves the position alone; one past the end
        // is accepted, as with a file.
        if (__builtin_add_overflow (base, offset, &target) || target < 0)
            return -1;
        file.position = target;
        return target;
    },
    [] (void* destination, sf_count_t count, void* user) -> sf_count_t {
        auto& file = asFile (user);
        if (count <= 0)
            return 0;
        const auto got = file.source->readAt (file.position, destination, count);
        // A source error is reported as 0 bytes, which looks like the end of the file.
        if (got <= 0)
            return 0;
        file.position += got;
        return got;
    },
    [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [] (void* user) -> sf_count_t { return asFile (user).position; }
};

} // namespace render::input
