// Draws the schematic stand-ins for the installation manual's pictures: one 365 × 220 JPEG per
// picture id that the page rules can choose, each marked as a stand-in and labelled with what the
// vendor's picture of that id shows, plus the Qt resource file that compiles them in. The vendor's
// pictures replace these files one for one under the same names.
//
//   make_manual_pictures OUTPUT_FOLDER
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace {

// Selects the drawing in DrawPicture. Ids of one kind share the same drawing and differ only in
// the number and caption painted on it.
enum class Kind { RemoteWiring, Can, SparkGender, AudioCable, TftAudioCable, AvCable, Usb, Serial, Jack };

struct Picture {
    // Becomes the file name, the resource alias and the number in the banner, so it must be
    // unique: a repeated id would overwrite the earlier JPEG and be listed twice.
    int id;
    Kind kind;
    // Decoded with QString::fromUtf8, so the compiler has to store these literals as UTF-8.
    const char* caption;  // what the vendor's picture of this id shows
};

// Every id the page rules can choose.
constexpr Picture kPictures[] = {
    {139, Kind::RemoteWiring, "오디오(갈색)·핸들 리모콘(파랑) 배선"},
    {163, Kind::RemoteWiring, "핸들 리모콘 배선 (차종 58)"},
    {182, Kind::RemoteWiring, "핸들 리모콘 배선 (차종 58, 63)"},
    {196, Kind::RemoteWiring, "핸들 리모콘 배선 (차종 75)"},
    {161, Kind::Can, "CAN 배선 (CAN 차종)"},
    {166, Kind::Can, "CAN 배선 (CAN 차종 0x20)"},
    {179, Kind::Can, "CAN 배선 (CAN 차종)"},
    {180, Kind::Can, "CAN 배선 (CAN 차종 0x40)"},
    {181, Kind::Can, "CAN 배선 (CAN 차종 0x20)"},
    {162, Kind::SparkGender, "스파크 트립 젠더"},
    {140, Kind::AudioCable, "오디오 케이블 (일반 차종)"},
    {141, Kind::AudioCable, "오디오 케이블 (차종 0x02)"},
    {158, Kind::AudioCable, "오디오 케이블 (TFT 차종)"},
    {159, Kind::AudioCable, "오디오 케이블 (CAN 차종)"},
    {160, Kind::AudioCable, "오디오 케이블 (스파크)"},
    {165, Kind::AudioCable, "오디오 케이블 (CAN 차종 0x20)"},
    {176, Kind::AudioCable, "오디오 케이블 (일반 차종)"},
    {177, Kind::AudioCable, "오디오 케이블 (차종 0x02)"},
    {178, Kind::AudioCable, "오디오 케이블 (CAN 차종)"},
    {197, Kind::AudioCable, "오디오 케이블 (차종 0x80, 0x100)"},
    {202, Kind::AudioCable, "오디오 케이블 (차종 0x200)"},
    {190, Kind::TftAudioCable, "TFT 차종 오디오 케이블"},
    {191, Kind::AvCable, "트립 컴퓨터 AV 케이블"},
    {142, Kind::Usb, "USB 케이블 연결"},
    {168, Kind::Usb, "USB 케이블 연결"},
    {169, Kind::Jack, "시리얼 케이블: 3.5mm 잭"},
    {144, Kind::Serial, "시리얼 케이블 양쪽 끝"},
    {147, Kind::Serial, "시리얼 케이블 (장치군 147)"},
    {148, Kind::Serial, "시리얼 케이블 (장치군 148)"},
    {149, Kind::Serial, "시리얼 케이블 (장치군 149)"},
    {150, Kind::Serial, "시리얼 케이블 (장치군 150)"},
    {151, Kind::Serial, "시리얼 케이블 (장치군 151)"},
    {152, Kind::Serial, "시리얼 케이블 (장치군 152)"},
    {153, Kind::Serial, "시리얼 케이블 (장치군 153)"},
    {164, Kind::Serial, "시리얼 케이블 (장치군 164)"},
    {167, Kind::Serial, "시리얼 케이블 (장치군 167)"},
    {170, Kind::Serial, "시리얼 케이블 (장치군 170)"},
    {171, Kind::Serial, "시리얼 케이블 (장치군 171)"},
    {172, Kind::Serial, "시리얼 케이블 (장치군 172)"},
    {173, Kind::Serial, "시리얼 케이블 (장치군 173)"},
    {175, Kind::Serial, "시리얼 케이블 (장치군 175)"},
    {183, Kind::Serial, "시리얼 케이블 양쪽 끝"},
    {184, Kind::Serial, "시리얼 케이블 (장치군 184)"},
    {185, Kind::Serial, "시리얼 케이블 (장치군 185)"},
    {186, Kind::Serial, "시리얼 케이블 (장치군 186)"},
    {187, Kind::Serial, "시리얼 케이블 (장치군 187)"},
    {189, Kind::Serial, "시리얼 케이블 (장치군 189)"},
    {192, Kind::Serial, "시리얼 케이블 (장치군 192)"},
    {194, Kind::Serial, "시리얼 케이블 (장치군 194)"},
    {199, Kind::Serial, "시리얼 케이블 (장치군 199)"},
    {200, Kind::Serial, "시리얼 케이블 (장치군 200)"},
    {203, Kind::Serial, "시리얼 케이블 (장치군 203)"},
};

// The drawing functions use fixed coordinates made for this size. Changing it moves the frame, the
// banner and the caption strip, but not the blocks, plugs and wires.
constexpr int kWidth = 365;
constexpr int kHeight = 220;

const QColor kBrown(0x8B, 0x4A, 0x1C);
const QColor kBlue(0x1F, 0x5F, 0xD0);
const QColor kInk(0x30, 0x30, 0x30);
const QColor kMark(0xE0, 0x70, 0x00);

// Sizes are in pixels, not points, so that text keeps its proportion to the fixed coordinates
// whatever resolution the image reports. Qt substitutes another font if this family is not
// installed.
QFont Font(int pixels, bool bold = false) {
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Replaces the painter's font and pen and does not restore them, so a caller that draws its own
// text afterwards sets both again.
void Label(QPainter& p, const QRectF& r, const QString& text, int pixels = 12, int flags = Qt::AlignCenter) {
    p.setFont(Font(pixels));
    p.setPen(kInk);
    p.drawText(r, flags | Qt::TextWordWrap, text);
}

// A labelled block: the trip computer, a connector, a device.
void Block(QPainter& p, const QRectF& r, const QString& text, const QColor& fill = QColor(0xEE, 0xEE, 0xEE)) {
    // The label comes after the box, or the fill would hide it. Pen, brush and font stay changed
    // for the caller.
    p.setPen(QPen(kInk, 2));
    p.setBrush(fill);
    p.drawRoundedRect(r, 6, 6);
    Label(p, r, text, 12);
}

// Draws an S-curve that leaves and arrives horizontally, because each control point lies halfway
// across at the height of its own end. From (108, 90) to (250, 85) they are (179, 90) and (179,
// 85). Ends at equal height give a straight line.
void Wire(QPainter& p, const QPointF& from, const QPointF& to, const QColor& colour, qreal width = 4) {
    QPainterPath path(from);
    const qreal midX = (from.x() + to.x()) / 2;
    path.cubicTo(QPointF(midX, from.y()), QPointF(midX, to.y()), to);
    // drawPath also fills, and Block leaves a brush set; without this the bend of the curve would
    // be filled.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
}

// The wires run from the left block's right edge, 18 + 90 = 108, to the right block's left edge at
// 250. Moving a block means moving these ends too.
void DrawRemoteWiring(QPainter& p) {
    Block(p, QRectF(18, 70, 90, 70), QStringLiteral("Norvel"));
    Block(p, QRectF(250, 60, 97, 90), QStringLiteral("차량 오디오\n배선"));
    Wire(p, QPointF(108, 90), QPointF(250, 85), kBrown);
    Wire(p, QPointF(108, 120), QPointF(250, 125), kBlue);
    p.setFont(Font(11, true));
    p.setPen(kBrown);
    // drawText with a point takes the left end of the baseline, not a top corner, so this text
    // stands above y = 76, clear of the brown wire at 85 to 90.
    p.drawText(QPointF(125, 76), QStringLiteral("오디오 (갈색)"));
    p.setPen(kBlue);
    p.drawText(QPointF(125, 150), QStringLiteral("핸들 리모콘 (파랑)"));
}

void DrawCan(QPainter& p) {
    Block(p, QRectF(18, 70, 90, 70), QStringLiteral("Norvel"));
    const QRectF connector(230, 55, 117, 100);
    // Drawn without text, since Block would centre it over the pins; the title goes along the top
    // edge instead.
    Block(p, connector, QString());
    Label(p, QRectF(230, 57, 117, 18), QStringLiteral("차량 커넥터"), 11);
    for (int i = 0; i < 8; ++i) {
        // Two rows of four pins, 26 apart across and 34 down. Pin 5 is column 1, row 1: its corner
        // is (266, 116) and its centre (275, 125).
        const QRectF pin(240 + (i % 4) * 26, 82 + (i / 4) * 34, 18, 18);
        // Counted from 0, left to right and top to bottom. The two wires and the two small labels
        // below are placed by hand for these pins, so another choice here must move them as well.
        const bool can = i == 5 || i == 7;
        p.setPen(QPen(kInk, 1));
        p.setBrush(can ? QColor(0xFF, 0xD0, 0x40) : Qt::white);
        p.drawRect(pin);
    }
    Label(p, QRectF(257, 136, 36, 16), QStringLiteral("CAN-H"), 9);
    Label(p, QRectF(309, 136, 36, 16), QStringLiteral("CAN-L"), 9);
    // Ends at the centre of pin 5, and the next wire at (327, 125), the centre of pin 7. Both come
    // after the pins, which would otherwise cover the ends.
    Wire(p, QPointF(108, 95), QPointF(275, 125), QColor(0xE0, 0xB0, 0x00), 3);
    Wire(p, QPointF(108, 115), QPointF(327, 125), QColor(0x20, 0x80, 0x20), 3);
    p.setFont(Font(11, true));
    p.setPen(kInk);
    p.drawText(QPointF(120, 170), QStringLiteral("CAN-H (노랑) · CAN-L (초록)"));
}

// The three blocks share the centre line y = 105, so both wires come out straight and fill the
// gaps from 108 to 140 and from 225 to 257.
void DrawSparkGender(QPainter& p) {
    Block(p, QRectF(18, 70, 90, 70), QStringLiteral("Norvel"));
    Block(p, QRectF(140, 80, 85, 50), QStringLiteral("트립 젠더"), QColor(0xFF, 0xF0, 0xC0));
    Block(p, QRectF(257, 70, 90, 70), QStringLiteral("차량 진단\n커넥터"));
    Wire(p, QPointF(108, 105), QPointF(140, 105), kInk, 3);
    Wire(p, QPointF(225, 105), QPointF(257, 105), kInk, 3);
}

void Plug(QPainter& p, const QRectF& r, const QString& text) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0x60, 0x60, 0x60));
    p.drawRoundedRect(r, 3, 3);
    // The text box is 30 wider than the plug on either side, as the plugs are too narrow for their
    // labels. With the plugs placed by Cable it stays inside the picture, from x = 10 to x = 355.
    Label(p, QRectF(r.x() - 30, r.bottom() + 4, r.width() + 60, 34), text, 11,
          Qt::AlignHCenter | Qt::AlignTop);
}

// The plugs are centred on y = 105 and grow inwards from x = 40 and x = 325, so only their sizes
// need to be given. For DrawUsb the left plug is at (40, 96), the right one at (303, 99), and the
// wire runs from 86 to 303.
void Cable(QPainter& p, const QString& left, const QString& right, const QSizeF& leftPlug,
           const QSizeF& rightPlug) {
    const QRectF a(40, 105 - leftPlug.height() / 2, leftPlug.width(), leftPlug.height());
    const QRectF b(325 - rightPlug.width(), 105 - rightPlug.height() / 2, rightPlug.width(),
                   rightPlug.height());
    // Drawn before the plugs so that they cover its round ends, which reach past the end points by
    // half the line width.
    Wire(p, QPointF(a.right(), 105), QPointF(b.left(), 105), kInk, 5);
    Plug(p, a, left);
    Plug(p, b, right);
}

void DrawAudioCable(QPainter& p) {
    Cable(p, QStringLiteral("Norvel\n오디오 출력"), QStringLiteral("차량 AUX /\n오디오 입력"), QSizeF(40, 24),
          QSizeF(34, 12));
}

void DrawTftAudioCable(QPainter& p) {
    Cable(p, QStringLiteral("Norvel"), QStringLiteral("네비게이션\n오디오 단자"), QSizeF(40, 24),
          QSizeF(30, 20));
}

void DrawAvCable(QPainter& p) {
    Cable(p, QStringLiteral("Norvel\nAV 케이블"), QStringLiteral("네비게이션\nAV 입력"), QSizeF(40, 24),
          QSizeF(24, 24));
    p.setPen(QPen(kMark, 2));
    p.setBrush(QColor(0xFF, 0xF4, 0xE0));
    // Centred across the picture: 70 + 225 / 2 = 182.5, half of 365.
    const QRectF hint(70, 150, 225, 26);
    p.drawRoundedRect(hint, 12, 12);
    p.setFont(Font(12, true));
    p.setPen(kMark);
    p.drawText(hint, Qt::AlignCenter, QStringLiteral("▶ 클릭하면 설치 안내를 볼 수 있습니다"));
}

void DrawUsb(QPainter& p) {
    Cable(p, QStringLiteral("USB 플러그\n→ 네비게이션"), QStringLiteral("작은 커넥터\n→ Norvel"),
          QSizeF(46, 18), QSizeF(22, 12));
}

void DrawSerial(QPainter& p) {
    Cable(p, QStringLiteral("시리얼 단자\n→ 네비게이션"), QStringLiteral("커넥터\n→ Norvel"), QSizeF(44, 26),
          QSizeF(24, 14));
}

void DrawJack(QPainter& p) {
    Cable(p, QStringLiteral("3.5mm 잭\n→ 네비게이션"), QStringLiteral("커넥터\n→ Norvel"), QSizeF(40, 8),
          QSizeF(24, 14));
}

// Paints in layers: frame and banner, then the drawing for the kind, then the caption strip. Each
// drawing function sets the pens, brushes and fonts it needs, as the painter's state carries over
// from one step to the next.
QImage DrawPicture(const Picture& picture) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill has to come before any painting.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The stand-in mark: a banner and a dashed frame that no vendor photograph has.
    p.setPen(QPen(kMark, 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, kWidth - 4, kHeight - 4));
    p.fillRect(QRectF(4, 4, kWidth - 8, 22), QColor(0xFF, 0xE8, 0xCC));
    p.setFont(Font(12, true));
    p.setPen(kMark);
    p.drawText(QRectF(10, 4, kWidth - 20, 22), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("대체 그림 (STAND-IN)"));
    // Uses the same rectangle as the text before it; only the alignment keeps the two apart.
    p.drawText(QRectF(10, 4, kWidth - 20, 22), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("IMAGE %1").arg(picture.id));

    // There is no default case, so a compiler that checks enum switches can report a kind without
    // a drawing. Such a picture would show only the banner and the caption.
    switch (picture.kind) {
        case Kind::RemoteWiring:
            DrawRemoteWiring(p);
            break;
        case Kind::Can:
            DrawCan(p);
            break;
        case Kind::SparkGender:
            DrawSparkGender(p);
            break;
        case Kind::AudioCable:
            DrawAudioCable(p);
            break;
        case Kind::TftAudioCable:
            DrawTftAudioCable(p);
            break;
        case Kind::AvCable:
            DrawAvCable(p);
            break;
        case Kind::Usb:
            DrawUsb(p);
            break;
        case Kind::Serial:
            DrawSerial(p);
            break;
        case Kind::Jack:
            DrawJack(p);
            break;
    }

    // Covers y = 190 to 216 and is painted last, so it hides whatever a drawing puts there.
    p.fillRect(QRectF(4, kHeight - 30, kWidth - 8, 26), QColor(0xF4, 0xF4, 0xF4));
    Label(p, QRectF(8, kHeight - 30, kWidth - 16, 26), QString::fromUtf8(picture.caption), 13);
    // Ends painting before the image is returned, so that no painter is still active on it.
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Needed before any font is used. It also removes Qt's own options from argc and argv, which
    // is why the argument count is checked afterwards.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_manual_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder already exists, so the tool can be run again over its
    // earlier output.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // The prefix and the alias together form the resource path: picture 139 is reached as
    // :/IMAGE/139, without the file extension.
    QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/IMAGE\">\n");
    for (const Picture& picture : kPictures) {
        const QString name = QStringLiteral("%1.jpg").arg(picture.id);
        // Stops at the first failure. The JPEGs already saved stay in the folder, and the resource
        // file is not written in that run.
        if (!DrawPicture(picture).save(out.filePath(name), "JPEG", 85)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(name)));
            return 1;
        }
        // The file name is given without a folder because the resource compiler resolves it
        // against the location of the .qrc file, which is saved beside the pictures.
        qrc += QStringLiteral("    <file alias=\"%1\">%2</file>\n").arg(picture.id).arg(name);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile file(out.filePath(QStringLiteral("manual_pictures.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the resource file\n");
        return 1;
    }
    return 0;
}
