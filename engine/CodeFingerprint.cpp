// The code fingerprint: a hash of the key stream mapped to two words of a fixed table.

#include "engine/CodeFingerprint.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orv::engine {

// Pronounceable five-letter words made once from consonant-vowel syllables (no two share their
// first four letters). Never reorder or change them: users remember fingerprints.
const std::array<std::string_view, FingerprintWordCount> FingerprintWords = {
    "babal", "badag", "bades", "bafos", "baget", "bagid", "bakez", "bakud", "balis", "balom", "bamod",
    "bamud", "banid", "banoz", "bapad", "baran", "baseb", "baver", "bazur", "bebaf", "begos", "begut",
    "bekib", "bekov", "belal", "belol", "bemal", "benas", "bener", "bepuv", "besod", "betop", "beval",
    "beziv", "bibus", "bifip", "bifut", "bigef", "bikag", "bikid", "bilog", "bimat", "bimor", "binav",
    "binim", "birig", "birun", "bitil", "bituk", "bivab", "bivev", "bizir", "bodik", "bodup", "bokiz",
    "bolir", "boniv", "bonur", "bosaz", "bosup", "botil", "botug", "bovet", "bozit", "bufag", "bufer",
    "bugel", "bugig", "bukal", "bukef", "bukop", "bumep", "bupir", "busib", "butol", "butur", "buvap",
    "buzus", "dabuz", "dafiz", "dafuv", "damat", "damip", "damov", "daneb", "dapen", "darup", "datak",
    "datez", "dazes", "dedon", "degop", "dekil", "delap", "deliz", "deped", "desig", "detuv", "deval",
    "dezef", "dezob", "dezum", "dibuk", "difak", "difip", "difov", "digeg", "dilev", "dilob", "dilud",
    "diman", "dimos", "diner", "dinil", "dipif", "dipop", "dirip", "dirog", "dirub", "ditaf", "ditog",
    "divaz", "divok", "dizip", "doduk", "dofaz", "dofed", "dofiv", "dogob", "dokaf", "dokit", "dokoz",
    "domom", "donop", "donur", "dopun", "dorad", "dorun", "dosob", "doter", "dotin", "dozas", "dubar",
    "dubil", "dudaf", "dudef", "dufus", "dugop", "duked", "dukil", "dulob", "dumas", "dunif", "dunut",
    "dupir", "duras", "durit", "dusar", "dusif", "duten", "duves", "duvon", "duzev", "fabav", "fabur",
    "fafot", "fafuk", "fagab", "falan", "falom", "faluv", "famiv", "fanur", "farek", "fasam", "fatik",
    "favad", "febel", "fegud", "fekug", "felob", "femal", "femof", "feret", "fesib", "fevam", "fevog",
    "fibad", "fibum", "fided", "fidis", "fimov", "finap", "fipil", "firup", "fisim", "fison", "fitat",
    "fivez", "fivuk", "fobuk", "fofek", "fofob", "fogaf", "fogim", "foguf", "fokoz", "fokur", "fonop",
    "foper", "forat", "fosiv", "fotin", "fotut", "fovaf", "fozed", "fozir", "fozud", "fubop", "fudad",
    "fufek", "fulam", "fumag", "funud", "fupin", "fused", "futol", "futum", "fuzal", "fuzes", "gadad",
    "gadot", "gafol", "gakus", "galip", "gamid", "ganev", "gapob", "garik", "garub", "gaset", "gatez",
    "gavon", "gedek", "gefak", "gefol", "geker", "gekuk", "gepip", "geriv", "gesof", "gesuk", "getub",
    "gibag", "gidan", "gifoz", "gifuv", "gilan", "gilig", "gilum", "gimar", "gimev", "ginug", "gipal",
    "gipep", "gipul", "giruk", "gisan", "gisit", "givaf", "gizik", "gobik", "godef", "gofez", "gogos",
    "gokoz", "golil", "golof", "gomoz", "gopab", "gopeg", "gopot", "gotip", "gozat", "gudur", "gufoz",
    "gulez", "gunel", "gunof", "gureb", "gurol", "gusag", "guvir", "guzep", "kabef", "kabid", "kafad",
    "kagoz", "kagul", "kakit", "kalov", "karof", "karut", "kasit", "kasos", "katap", "kazer", "kebal",
    "kebul", "kedog", "keduz", "kefen", "keken", "kekis", "kemim", "kemul", "kenik", "kepep", "kepig",
    "kepoz", "ketav", "ketoz", "kezil", "kezof", "kibar", "kifad", "kifin", "kifot", "kifup", "kigen",
    "kikel", "kimag", "kimeg", "kivaf", "kizin", "kizuf", "kodak", "koder", "kodos", "kofal", "kokif",
    "kokog", "kolep", "kopep", "kopil", "koput", "kosek", "kosin", "kotos", "kovav", "kozeg", "kufur",
    "kukol", "kukuf", "kuliv", "kunaf", "kunep", "kunol", "kupik", "kurav", "kurul", "kutag", "kuzeg",
    "kuzol", "labep", "labit", "labuk", "lados", "lafoz", "lagid", "lagov", "lakaf", "lakem", "lalef",
    "lanuk", "lapaz", "laped", "lapig", "laram", "lasev", "lasof", "lavin", "lazeg", "lebes", "lebiz",
    "ledaf", "leduv", "legok", "lekof", "lemaf", "lenub", "lepuk", "lerot", "lerud", "lezad", "lezen",
    "libab", "libep", "libiv", "lideg", "lifok", "likog", "limin", "lines", "linip", "linot", "lipar",
    "lipef", "liren", "litaf", "litor", "livuv", "lizuv", "lobiv", "lodat", "lodem", "loduz", "lofev",
    "lofil", "loguv", "lokez", "lolud", "lomub", "lonid", "lopar", "lopib", "lopuz", "lorof", "loruz",
    "losap", "lovop", "lozal", "lozop", "lubog", "lufal", "lufut", "lugat", "lugig", "lugud", "lukik",
    "lumek", "lumif", "lunes", "luraz", "lurif", "luruk", "lusap", "lusum", "lutot", "luvam", "luzid",
    "luzot", "mabam", "madin", "madus", "mafas", "mafem", "mafid", "mafom", "makir", "makof", "malad",
    "mamap", "mamud", "mapos", "marap", "marir", "masid", "maton", "mavip", "mavod", "mebit", "mefup",
    "megak", "mekis", "mekun", "mesuk", "metan", "metez", "mibar", "midin", "mifes", "mifuf", "migit",
    "mikif", "mimab", "mimig", "mimuf", "mipem", "mipil", "mirep", "mirit", "mirus", "misiv", "mobed",
    "mobil", "modiv", "moker", "momob", "momul", "monit", "monov", "mosim", "movit", "mubol", "mudef",
    "mulak", "mulok", "mumek", "munob", "murep", "murul", "musep", "mutuz", "muval", "muvok", "muzag",
    "nadol", "nafab", "nafes", "nakak", "naler", "nalus", "namez", "namib", "nanik", "narid", "nasuv",
    "natof", "navap", "nefig", "nefon", "negud", "nekar", "nelog", "nenim", "nepaf", "nepul", "nerip",
    "netaz", "nevid", "nevuz", "neziv", "nezup", "nifed", "nikan", "nikud", "ninid", "nipin", "niruk",
    "nisad", "nisod", "nitur", "nizar", "nizev", "nizug", "nobur", "nodir", "nolag", "nonok", "nosan",
    "nosun", "notil", "novav", "noviz", "novor", "nozel", "nubik", "nugis", "nugud", "nukef", "nukuv",
    "nulog", "numep", "nunob", "nurut", "nusuk", "nutor", "nuvob", "pabap", "padem", "pafan", "pafil",
    "pagug", "pakal", "paked", "palud", "pamem", "panan", "panok", "panub", "papis", "paril", "parom",
    "paruk", "pasuz", "patik", "patuk", "pazes", "pefog", "peguk", "pekag", "peket", "pelud", "pemen",
    "pemif", "penin", "penob", "pesen", "pezup", "pibag", "piber", "pifor", "pigat", "piges", "pigot",
    "pilip", "pimos", "pimul", "pisil", "pitib", "pizap", "podog", "podur", "pofaz", "pogud", "pokuf",
    "pomak", "popaz", "porog", "posez", "posik", "potig", "pozab", "pozil", "pozul", "pubot", "puduv",
    "pufim", "pufom", "pugek", "pugog", "pugug", "pukuv", "pulus", "punad", "punem", "puniz", "pusan",
    "puvir", "puvom", "puzon", "radib", "rafip", "rakab", "rakib", "ralin", "ralub", "ramat", "ranet",
    "ranoz", "ranum", "rapuk", "raruk", "ratir", "ravom", "razoz", "rebun", "refuz", "regim", "rekev",
    "relad", "relir", "remit", "renes", "repas", "repis", "rerid", "reron", "resiv", "revit", "ridim",
    "rifel", "rifit", "rikid", "rilag", "rimem", "rinib", "rinof", "riret", "ritib", "rizeg", "robuk",
    "roded", "rodob", "roket", "rokop", "romaz", "ronas", "roner", "ronov", "ropek", "rosip", "rotuv",
    "rovub", "rozan", "rozit", "rubor", "rudad", "ruduz", "rugat", "rugov", "rugud", "rukeb", "rukum",
    "rulel", "rulig", "rumas", "runoz", "rupig", "ruriv", "rusaz", "ruser", "rutaz", "ruval", "saban",
    "sabiz", "sadel", "sagan", "sakop", "salem", "salom", "samad", "sames", "sanuz", "sapav", "sataf",
    "satut", "sazuv", "sebig", "sedur", "sefun", "segor", "sekab", "sekip", "selul", "senaf", "seped",
    "sepor", "serok", "setel", "sevak", "sezup", "siboz", "sidon", "sifem", "sifuk", "sigep", "sigoz",
    "sikiv", "simos", "simus", "sinof", "siset", "sisog", "sitir", "situn", "sivel", "sizat", "sobik",
    "sodub", "sofon", "sofuf", "sogal", "sogot", "sogup", "sokaz", "soken", "sokuk", "somas", "somib",
    "sopef", "soraf", "sorus", "sosek", "sudap", "suduf", "sukos", "sulat", "sulev", "sumep", "sunam",
    "supem", "supol", "susuk", "suvil", "suzag", "suzem", "suzok", "tabus", "tador", "tafaz", "tagag",
    "talen", "talop", "tamiz", "tapok", "tasad", "tasob", "tasuf", "tataf", "tebit", "tebuf", "tedev",
    "tefap", "tefid", "tegab", "tegig", "telab", "telos", "tepal", "tepip", "terub", "tesaz", "tesek",
    "tesuk", "tetas", "teven", "tibus", "tidab", "tidid", "tifol", "tigis", "tigom", "tilab", "timar",
    "timog", "tipas", "tipem", "tisin", "tisuk", "titeg", "titov", "tivod", "tizip", "tobon", "tofog",
    "togad", "toluf", "tomag", "tonad", "tonoz", "toron", "totub", "tovev", "tovov", "tubeb", "tudol",
    "tufit", "tugot", "tuguk", "tukek", "tuluv", "tumas", "tumok", "tunak", "tusep", "tusub", "tuzik",
    "vadez", "vafur", "vaged", "vagup", "vakan", "vakub", "valov", "vameg", "vanav", "vanif", "vanor",
    "varef", "vatut", "vavum", "vazud", "vedub", "velil", "vemov", "vened", "venut", "vepev", "vepil",
    "vereb", "veruv", "vesas", "vesez", "vesim", "vesom", "vesup", "vevab", "vezif", "vezom", "vibak",
    "vifek", "vifud", "viliv", "vilof", "vilum", "vimep", "vimob", "vimur", "vinen", "visov", "visug",
    "viveg", "vivop", "vizeb", "vobig", "vodof", "vokir", "volev", "vopik", "vosar", "vosot", "vovod",
    "vozim", "vozus", "vuben", "vubid", "vubug", "vufog", "vufug", "vugef", "vukad", "vukes", "vukok",
    "vuluv", "vumen", "vunif", "vupel", "vupor", "vuran", "vutem", "vuval", "vuvug", "vuzol", "zabik",
    "zabud", "zadaf", "zadit", "zafag", "zafip", "zafon", "zagof", "zalik", "zanir", "zanol", "zapuz",
    "zaril", "zasof", "zates", "zatin", "zatum", "zavon", "zebid", "zefal", "zegam", "zegif", "zekiz",
    "zelun", "zemog", "zener", "zepev", "zepum", "zerip", "zesak", "zesut", "zevef", "zevun", "zidev",
    "zidiz", "zifek", "zifuk", "zilag", "zilum", "zimod", "zinig", "zinus", "zipir", "ziraf", "zisis",
    "zisug", "zitiz", "zivib", "zivuz", "zizul", "zobus", "zodin", "zoget", "zogik", "zogub", "zoker",
    "zonaf", "zonuf", "zopor", "zores", "zotod", "zozaf", "zubaf", "zubed", "zubir", "zubok", "zufan",
    "zugog", "zukev", "zumos", "zumub", "zuner", "zuran", "zusab", "zusun", "zutuv", "zuves", "zuvog",
    "zuzos",
};

std::string fingerprintWords(std::uint64_t hash)
{
    std::string words(FingerprintWords[hash % FingerprintWordCount]);
    words += ' ';
    words += FingerprintWords[(hash >> 10) % FingerprintWordCount];
    return words;
}

namespace {

constexpr std::size_t BlockDigits = 61440;
constexpr std::size_t SegmentDigits = 2 * BlockDigits;
constexpr std::size_t DigitsPerWord = 21; // 21 digits of 3 bits fill 63 bits

std::uint64_t finalMix(std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return h;
}

} // namespace

std::string keyFingerprint(const KeyStream& key)
{
    // The second half of each segment and the final digit repeat digits already hashed: each
    // block is read once. Every step (xor, odd multiply, xor-shift) is a bijection of the state.
    std::uint64_t h = std::uint64_t{0x6F7276616E652D31} ^ static_cast<std::uint32_t>(key.KeyBlockCount);
    const std::uint8_t* digits = key.KeyDigits.data();
    for (std::int32_t block = 0; block < key.KeyBlockCount; ++block) {
        const std::uint8_t* run = digits + static_cast<std::size_t>(block) * SegmentDigits;
        for (std::size_t i = 0; i < BlockDigits; i += DigitsPerWord) {
            const std::size_t end = std::min(BlockDigits, i + DigitsPerWord);
            std::uint64_t packed = 0;
            for (std::size_t j = i; j < end; ++j)
                packed = (packed << 3) | static_cast<std::uint64_t>(run[j]);
            h = (h ^ packed) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
    }
    return fingerprintWords(finalMix(h));
}

std::string codeFingerprint(std::u16string_view code)
{
    std::optional<KeyStream> key = buildKeyStream(code);
    if (!key)
        return std::string();
    std::string words = keyFingerprint(*key);
    key->wipe();
    return words;
}

} // namespace orv::engine
