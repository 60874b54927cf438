/*
 * Writes sample data files. Picture builds an ILBM form chunk by chunk with header, palette, body
 * and an optional alpha chunk. SaveDocument encodes a form tree into memory and passes the bytes
 * to Save, which writes them to disk.
 */
#include "sample/bitmap.h"

#include "Veapi/iff_image_reader.h"

#include <cstdio>
#include <fstream>

namespace sample {

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    // Errors are ignored; a folder that cannot be made shows up as the write failing.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check after the write also catches a file that failed to open.
    if (!out) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

ve::IffForm* Picture(uint32_t w, uint32_t h, const std::vector<Rgb>& palette, const std::vector<uint32_t>& values,
                     bool compress, const std::vector<uint32_t>* alpha)
{
    ve::RegisterIffImageFormat();
    auto* form = new ve::IffForm(ve::kIffIlbm);
    auto* bmhd = new ve::IlbmBmhd;
    // Width and height are cast to 16 bits.
    bmhd->width = uint16_t(w);
    bmhd->height = uint16_t(h);
    bmhd->planes = 8;
    bmhd->compression = compress ? 1 : 0;
    bmhd->pageWidth = int16_t(w);
    bmhd->pageHeight = int16_t(h);
    form->Append(bmhd);
    auto* cmap = new ve::IlbmCmap;
    for (const Rgb& c : palette)
        cmap->rgb.insert(cmap->rgb.end(), {c.r, c.g, c.b});
    form->Append(cmap);
    auto* body = new ve::IlbmBody;
    // values holds one palette index per pixel, w * h of them.
    body->Encode(values, w, h, 8, compress);
    form->Append(body);
    if (alpha) {
        auto* alph = new ve::IlbmAlph;
        alph->width = uint16_t(w);
        alph->height = uint16_t(h);
        alph->planes = 8;
        alph->compression = compress ? 1 : 0;
        alph->Encode(*alpha, w, h, 8, compress);
        form->Append(alph);
    }
    return form;
}

bool SaveDocument(const std::filesystem::path& path, ve::IffContainer* root)
{
    ve::IffDocument doc;
    // The document takes root, as the header states.
    doc.SetRoot(root);
    ve::BufferMedium out;
    if (!doc.Write(&out)) {
        std::fprintf(stderr, "sample_gen: cannot encode %s\n", path.c_str());
        return false;
    }
    return Save(path, out.Bytes());
}

} // namespace sample
