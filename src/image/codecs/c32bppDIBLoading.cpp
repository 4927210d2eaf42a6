// Loading a c32bppDIB from files, byte arrays, resources, picture objects, handles and the
// clipboard; the kept source bytes; the file names of drops and pastes.
#include "image/core/c32bppDIB.h"

#include "files/RegularFile.h"
#include "image/codecs/bmp/cBMPparser.h"
#include "image/codecs/gif/cGIFparser.h"
#include "image/codecs/ico/cICOparser.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/codecs/png/cPNGwriter.h"
#include "image/core/cGDIPlus.h"
#include "image/core/modParsers.h"
#include "image/system/GdiplusPlatform.h"
#include "image/system/cCDECL.h"

namespace image {

namespace {

// The colour code of an icon entry's depth.
std::int32_t colourCode(std::int32_t bits) {
    // Up to 8 bits the code is the number of colours: 4 bits give 16.
    switch (bits) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        break;
    }
    // Depths the switch does not list: 16 falls into the first group and 32 into the last, whose
    // -1 SourceIconSizes also reports for an image without kept bytes.
    if (bits < 24)
        return 16776960;
    return bits == 24 ? -16777216 : -1;
}

} // namespace

// Reads the file into one vector and passes it twice, as the data to decode and as ownedSource, so
// that keeping the bytes moves them instead of copying them.
bool c32bppDIB::LoadPicture_File(const std::string& FileName, std::int32_t iconCx, std::int32_t iconCy,
                                 bool SaveFormat, std::int32_t iconBitDepth) {
    const bool wide = (flags_ & CapAlphaBlendPresent) && !(flags_ & CapNoHalftone);
    const int fd = modParsers::OpenFileHandle(FileName, true, wide);
    if (fd < 0)
        return false;
    // Read once: the bytes decoded are the bytes kept.
    std::optional<std::vector<std::uint8_t>> bytes =
        files::readAll<std::vector<std::uint8_t>>(fd, MaximumPictureBytes);
    // Closed before the result is examined, so a failed read does not leave the descriptor open.
    files::closeFile(fd);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) < MinimumPictureBytes)
        return false;
    return LoadImageData(*bytes, iconCx, iconCy, 0, static_cast<std::int64_t>(bytes->size()), SaveFormat,
                         iconBitDepth, &*bytes);
}

// Settles the range before anything is destroyed: a refused range leaves the current image as it
// was.
bool c32bppDIB::LoadPicture_Stream(std::span<const std::uint8_t> inStream, std::int32_t iconCx,
                                   std::int32_t iconCy, std::int64_t streamStart, std::int64_t streamLength,
                                   bool SaveFormat, std::int32_t iconBitDepth) {
    if (inStream.empty())
        return false;
    const auto size = static_cast<std::int64_t>(inStream.size());
    if (streamStart < 0)
        streamStart = 0;
    if (streamStart >= size)
        return false;
    // Zero stands for the rest of the array: 100 bytes with a start of 40 give 60. The start is
    // below the size here, so the rest is at least 1.
    if (streamLength == 0)
        streamLength = size - streamStart;
    // A range that leaves the array is refused, not read past its end.
    if (streamLength < 0 || streamLength > size - streamStart)
        return false;
    if (streamLength < MinimumPictureBytes)
        return false;
    // The load destroys the image and with it the kept bytes: bytes of our own are copied first.
    const std::uint8_t* kept = originalBytes_.data();
    // Compares addresses to find out whether inStream begins inside originalBytes_, as it does
    // when LoadPicture_FromOrignalFormat calls.
    if (!originalBytes_.empty() && inStream.data() >= kept &&
        inStream.data() < kept + originalBytes_.size()) {
        // The whole span is copied, so streamStart still counts from the same byte. Passing the
        // copy as ownedSource lets it become the kept bytes again.
        std::vector<std::uint8_t> copy(inStream.begin(), inStream.end());
        return LoadImageData(copy, iconCx, iconCy, streamStart, streamLength, SaveFormat, iconBitDepth,
                             &copy);
    }
    return LoadImageData(inStream, iconCx, iconCy, streamStart, streamLength, SaveFormat, iconBitDepth);
}

bool c32bppDIB::LoadImageData(std::span<const std::uint8_t> source, std::int32_t iconCx, std::int32_t iconCy,
                              std::int64_t streamStart, std::int64_t streamLength, bool SaveFormat,
                              std::int32_t iconBitDepth, std::vector<std::uint8_t>* ownedSource) {
    // Whatever a reader raises (memory that cannot be had) ends the load as a failed one.
    try {
        return loadThroughReaders(source, iconCx, iconCy, streamStart, streamLength, SaveFormat, iconBitDepth,
                                  ownedSource);
    } catch (const std::exception&) {
        // A reader may have thrown with an image partly made; removing it means that a false
        // result comes with an empty image.
        DestroyDIB();
        return false;
    }
}

bool c32bppDIB::loadThroughReaders(std::span<const std::uint8_t> source, std::int32_t iconCx,
                                   std::int32_t iconCy, std::int64_t streamStart, std::int64_t streamLength,
                                   bool SaveFormat, std::int32_t iconBitDepth,
                                   std::vector<std::uint8_t>* ownedSource) {
    // The old image goes first, because the BMP reader's own decoding and its picture path both
    // refuse a host that holds one.
    DestroyDIB();
    // Requests out of range are adjusted rather than refused: negative sizes become 0, and a depth
    // outside 0 to 32 becomes 32.
    iconCx = std::max(iconCx, 0);
    iconCy = std::max(iconCy, 0);
    if (iconBitDepth < 0 || iconBitDepth > 32)
        iconBitDepth = 32;

    // The readers in their fixed order; each is asked only when every one before it declined.
    bool taken = false;
    try {
        taken = cPNGparser().LoadStream(source, *this, streamStart, streamLength, gdiToken_);
    } catch (const cCDECLError& e) {
        // The zlib caller's error: said plainly, and the other readers still get their turn.
        showLoaderMessage(e.what());
        // An image made before the error counts as taken, which skips the other readers.
        taken = hasImage();
    }
    if (!taken)
        taken = cGIFparser().LoadStream(source, *this, streamStart, streamLength);
    if (!taken)
        taken = cICOparser().LoadStream(source, iconCx, iconCy, this, streamStart, streamLength, iconBitDepth,
                                        gdiToken_);
    // Asked last, as it passes data without a BM signature on to the system's picture loader. Its
    // result is not needed, because hasImage decides below.
    if (!taken)
        cBMPparser().LoadStream(source, *this, streamStart, streamLength);

    std::vector<std::uint8_t> gdiplusPng;
    bool decodedByGdiplus = false;
    // Tests for an image and not for taken: should a reader claim the data and still leave no
    // image, GDI+ gets its turn.
    if (!hasImage() && isGDIplusEnabled()) {
        // Only the given range: the bytes before it are not the picture's.
        const std::span<const std::uint8_t> range =
            source.subspan(static_cast<std::size_t>(streamStart), static_cast<std::size_t>(streamLength));
        cGDIPlus gdiplus;
        if (gdiplus.LoadImageGDIplus("", range, *this, gdiToken_)) {
            decodedByGdiplus = true;
            // What is kept for a picture decoded by GDI+ is a PNG made from the image, not the
            // source bytes.
            if (SaveFormat)
                gdiplus.SaveToPNG("", gdiplusPng, *this, gdiToken_);
        }
    }
    if (!hasImage())
        return false;
    if (!SaveFormat)
        return true;
    // ownedSource can be moved only now that the readers are done, since source may view the same
    // vector.
    if (decodedByGdiplus)
        originalBytes_ = std::move(gdiplusPng);
    else if (ownedSource)
        originalBytes_ = std::move(*ownedSource);
    else
        originalBytes_.assign(source.begin(), source.end());
    return true;
}

// A section given as text names a resource type whose bytes go through the stream loader. A number
// from 0 to 2 selects one of three standard types, read by the system's picture loader; there the
// icon size, the stream range and the depth have no effect.
bool c32bppDIB::LoadPicture_Resource(const std::string& ResIndex, const ResourceSection& ResSection,
                                     const std::string& ResourceModule, std::int32_t iconCx,
                                     std::int32_t iconCy, std::int64_t streamStart, std::int64_t streamLength,
                                     std::int32_t iconBitDepth) {
    if (const auto* type = std::get_if<std::string>(&ResSection)) {
        const std::optional<std::vector<std::uint8_t>> bytes = readResource(ResourceModule, *type, ResIndex);
        if (!bytes)
            return false;
        return LoadPicture_Stream(*bytes, iconCx, iconCy, streamStart, streamLength, false, iconBitDepth) &&
               hasImage();
    }
    static constexpr const char* kinds[] = {"BITMAP", "ICON", "CURSOR"};
    const std::int32_t kind = std::get<std::int32_t>(ResSection);
    if (kind < 0 || kind > 2)
        return false;
    const std::optional<std::vector<std::uint8_t>> bytes =
        readResource(ResourceModule, kinds[kind], ResIndex);
    if (!bytes)
        return false;
    const std::optional<Picture> picture =
        modParsers::PictureFromBytes(*bytes, 0, static_cast<std::int64_t>(bytes->size()));
    return picture && LoadPicture_StdPicture(&*picture);
}

bool c32bppDIB::LoadPicture_StdPicture(const Picture* picture) {
    // Comes before the check, so a null picture or one without pixels also clears the image.
    DestroyDIB();
    if (!picture || !picture->pixels)
        return false;
    switch (picture->type) {
    case PictureType::Icon:
        cICOparser().ConvertstdPicTo32bpp(*picture, *this);
        break;
    case PictureType::Bitmap:
        // Passing the surface instead of the picture takes the size from the pixels themselves and
        // lets a 32-bit bitmap have its alpha analysed.
        cBMPparser().ConvertstdPicTo32bpp(nullptr, picture->pixels, *this);
        break;
    case PictureType::Metafile:
    case PictureType::EnhMetafile:
        // Passing the picture takes the size from its HiMetric units and keeps undrawn pixels
        // transparent.
        cBMPparser().ConvertstdPicTo32bpp(picture, nullptr, *this);
        break;
    }
    // The converters' own results are dropped; a type that matches no case also ends here, without
    // an image.
    return hasImage();
}

bool c32bppDIB::LoadPicture_ByHandle(const std::shared_ptr<PixelSurface>& Handle) {
    DestroyDIB();
    if (!Handle)
        return false;
    return cBMPparser().ConvertstdPicTo32bpp(nullptr, Handle, *this);
}

bool c32bppDIB::LoadPicture_ClipBoard() {
    const std::optional<Picture> picture = clipboardPicture();
    // Without a clipboard picture the current image stays untouched, because it is
    // LoadPicture_StdPicture that destroys it.
    if (!picture)
        return false;
    return LoadPicture_StdPicture(&*picture);
}

bool c32bppDIB::LoadPicture_FromOrignalFormat(std::int32_t iconCx, std::int32_t iconCy,
                                              std::int32_t iconBitDepth) {
    // Too few kept bytes leave the image alone. Once the readers have started, a failure leaves no
    // image, as the old one is already destroyed.
    if (static_cast<std::int64_t>(originalBytes_.size()) < MinimumPictureBytes)
        return false;
    // Copied once, by the stream load, and that copy is what stays kept.
    return LoadPicture_Stream(originalBytes_, iconCx, iconCy, 0, 0, true, iconBitDepth);
}

bool c32bppDIB::GetOrginalFormat(std::vector<std::uint8_t>& outStream) const {
    outStream = originalBytes_;
    return !originalBytes_.empty();
}

void c32bppDIB::SetOriginalFormat(std::span<const std::uint8_t> bytes) {
    originalBytes_.assign(bytes.begin(), bytes.end());
}

std::int32_t c32bppDIB::SourceIconSizes(std::vector<std::array<std::int32_t, 4>>& sizeArray) const {
    // The early returns of 0 leave sizeArray as the caller passed it.
    if (!hasImage())
        return 0;
    switch (imageType_) {
    case FormatIcon:
    case FormatCursor:
    case FormatIconAlpha:
    case FormatPngIcon:
    case FormatCursorAlpha:
        break;
    default:
        return 0;
    }
    if (originalBytes_.empty()) {
        // Without source bytes only the current image can be described, as a single 32-bit entry.
        sizeArray = {{width_, height_, 32, -1}};
        return 1;
    }
    cICOparser reader;
    // No host image is passed: what is wanted here is the reader's list of entries, not a picture.
    if (!reader.LoadStream(originalBytes_, 32, 32, nullptr, 0, 0, 32))
        return 0;
    std::vector<std::array<std::int32_t, 4>> rows;
    for (std::int32_t i = 1; i <= reader.IconCount(); ++i) {
        const std::int32_t bits = reader.bitDepth(i);
        rows.push_back({reader.Width(i), reader.Height(i), bits, colourCode(bits)});
    }
    sizeArray = std::move(rows);
    return reader.IconCount();
}

bool c32bppDIB::SaveToStream_PNG(std::vector<std::uint8_t>& outStream) const {
    if (!hasImage())
        return false;
    // Tried whatever isGDIplusEnabled says: without a token the wrapper checks GDI+ itself.
    if (cGDIPlus().SaveToPNG("", outStream, *this, gdiToken_))
        return true;
    // The built-in writer takes over when GDI+ does not deliver a PNG.
    return cPNGwriter().SavePNG(*this, outStream);
}

bool c32bppDIB::GetDroppedFileNames(DropDataObject* OLEDragDrop_DataObject) {
    if (!OLEDragDrop_DataObject || !OLEDragDrop_DataObject->fileDrop)
        return false;
    // Every name the drop carries, however many the object's list held before.
    OLEDragDrop_DataObject->Files = *OLEDragDrop_DataObject->fileDrop;
    return true;
}

std::int32_t c32bppDIB::GetPastedFileNames(std::vector<std::string>& ListOfFiles) {
    std::optional<std::vector<std::string>> names = clipboardFileNames();
    // Without file names on the clipboard ListOfFiles keeps its contents.
    if (!names)
        return 0;
    ListOfFiles = std::move(*names);
    // The count is capped at INT32_MAX to fit the return type; the list itself is not shortened.
    return static_cast<std::int32_t>(std::min<std::size_t>(ListOfFiles.size(), INT32_MAX));
}

} // namespace image
