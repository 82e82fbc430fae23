#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace lumo {

struct LanguageRow
{
    std::u16string_view name; // Japanese display name, as the window and the settings file hold it
    std::u16string_view code; // as inserted into config.py, single quotes included
};

struct NameColourRow
{
    std::u16string_view name; // name colour picker item and the value rendered into config.py
    unsigned rgb;             // preview colour of the sample label, 0xRRGGBB
};

// The languages offered for translation and read-aloud; a drop-down's item index is the row.
inline constexpr std::array<LanguageRow, 109> LanguageTable{{
    {u"アフリカーンス語", u"'af'"},
    {u"アルバニア語", u"'sq'"},
    {u"アムハラ語", u"'am'"},
    {u"アラビア文字", u"'ar'"},
    {u"アルメニア語", u"'hy'"},
    {u"アゼルバイジャン語", u"'az'"},
    {u"バスク語", u"'eu'"},
    {u"ベラルーシ語", u"'be'"},
    {u"ベンガル文字", u"'bn'"},
    {u"ボスニア語", u"'bs'"},
    {u"ブルガリア語", u"'bg'"},
    {u"カタロニア語", u"'ca'"},
    {u"セブ語", u"'ceb'"},
    {u"中国語（簡体）", u"'zh-CN'"},
    {u"中国語（繁体）", u"'zh-TW'"},
    {u"コルシカ語", u"'co'"},
    {u"クロアチア語", u"'hr'"},
    {u"チェコ語", u"'cs'"},
    {u"デンマーク語", u"'da'"},
    {u"オランダ語", u"'nl'"},
    {u"英語", u"'en'"},
    {u"エスペラント語", u"'eo'"},
    {u"エストニア語", u"'et'"},
    {u"フィンランド語", u"'fi'"},
    {u"フランス語", u"'fr'"},
    {u"フリジア語", u"'fy'"},
    {u"ガリシア語", u"'gl'"},
    {u"グルジア語", u"'ka'"},
    {u"ドイツ語", u"'de'"},
    {u"ギリシャ語", u"'el'"},
    {u"グジャラト語", u"'gu'"},
    {u"クレオール語（ハイチ）", u"'ht'"},
    {u"ハウサ語", u"'ha'"},
    {u"ハワイ語", u"'haw'"},
    {u"ヘブライ語", u"'he'"},
    {u"ヒンディー語", u"'hi'"},
    {u"モン語", u"'hmn'"},
    {u"ハンガリー語", u"'hu'"},
    {u"アイスランド語", u"'is'"},
    {u"イボ語", u"'ig'"},
    {u"インドネシア語", u"'id'"},
    {u"アイルランド語", u"'ga'"},
    {u"イタリア語", u"'it'"},
    {u"日本語", u"'ja'"},
    {u"ジャワ語", u"'jv'"},
    {u"カンナダ語", u"'kn'"},
    {u"カザフ語", u"'kk'"},
    {u"クメール語", u"'km'"},
    {u"キニヤルワンダ語", u"'rw'"},
    {u"韓国語", u"'ko'"},
    {u"クルド語", u"'ku'"},
    {u"キルギス語", u"'ky'"},
    {u"ラオ語", u"'lo'"},
    {u"ラテン語", u"'la'"},
    {u"ラトビア語", u"'lv'"},
    {u"リトアニア語", u"'lt'"},
    {u"ルクセンブルク語", u"'lb'"},
    {u"マケドニア語", u"'mk'"},
    {u"マラガシ語", u"'mg'"},
    {u"マレー語", u"'ms'"},
    {u"マラヤーラム文字", u"'ml'"},
    {u"マルタ語", u"'mt'"},
    {u"マオリ語", u"'mi'"},
    {u"マラーティー語", u"'mr'"},
    {u"モンゴル語", u"'mn'"},
    {u"ミャンマー語（ビルマ語）", u"'my'"},
    {u"ネパール語", u"'ne'"},
    {u"ノルウェー語", u"'no'"},
    {u"ニャンジャ語（チェワ語）", u"'ny'"},
    {u"オリヤ語", u"'or'"},
    {u"パシュト語", u"'ps'"},
    {u"ペルシャ語", u"'fa'"},
    {u"ポーランド語", u"'pl'"},
    {u"ポルトガル語（ポルトガル、ブラジル）", u"'pt'"},
    {u"パンジャブ語", u"'pa'"},
    {u"ルーマニア語", u"'ro'"},
    {u"ロシア語", u"'ru'"},
    {u"サモア語", u"'sm'"},
    {u"スコットランド ゲール語", u"'gd'"},
    {u"セルビア語", u"'sr'"},
    {u"セソト語", u"'st'"},
    {u"ショナ語", u"'sn'"},
    {u"シンド語", u"'sd'"},
    {u"シンハラ語", u"'si'"},
    {u"スロバキア語", u"'sk'"},
    {u"スロベニア語", u"'sl'"},
    {u"ソマリ語", u"'so'"},
    {u"スペイン語", u"'es'"},
    {u"スンダ語", u"'su'"},
    {u"スワヒリ語", u"'sw'"},
    {u"スウェーデン語", u"'sv'"},
    {u"タガログ語（フィリピン語）", u"'tl'"},
    {u"タジク語", u"'tg'"},
    {u"タミル語", u"'ta'"},
    {u"タタール語", u"'tt'"},
    {u"テルグ語", u"'te'"},
    {u"タイ語", u"'th'"},
    {u"トルコ語", u"'tr'"},
    {u"トルクメン語", u"'tk'"},
    {u"ウクライナ語", u"'uk'"},
    {u"ウルドゥー語", u"'ur'"},
    {u"ウイグル語", u"'ug'"},
    {u"ウズベク語", u"'uz'"},
    {u"ベトナム語", u"'vi'"},
    {u"ウェールズ語", u"'cy'"},
    {u"コーサ語", u"'xh'"},
    {u"イディッシュ語", u"'yi'"},
    {u"ヨルバ語", u"'yo'"},
    {u"ズールー語", u"'zu'"},
}};

// Rows 6 and 12 deliberately differ from the CSS colours of the same names.
inline constexpr std::array<NameColourRow, 15> NameColourTable{{
    {u"GoldenRod", 0xDAA520},
    {u"Blue", 0x0000FF},
    {u"Coral", 0xFF7F50},
    {u"DodgerBlue", 0x1E90FF},
    {u"SpringGreen", 0x00FF7F},
    {u"YellowGreen", 0x9ACD32},
    {u"Green", 0x00FF00},
    {u"OrangeRed", 0xFF4500},
    {u"Red", 0xFF0000},
    {u"HotPink", 0xFF69B4},
    {u"CadetBlue", 0x5F9EA0},
    {u"SeaGreen", 0x2E8B57},
    {u"Chocolate", 0x503830},
    {u"BlueViolet", 0x8A2BE2},
    {u"Firebrick", 0xB22222},
}};

inline constexpr int LanguageCount = int(LanguageTable.size());
inline constexpr int NameColourCount = int(NameColourTable.size());

// A text of the tables as a QString.
inline QString tableText(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Display name of a row; empty when the number is not a row.
QString languageName(int row);
// Code of a row with its quotes; empty when the number is not a row.
QString languageCode(int row);
// Row of a display name by exact comparison, or -1.
int languageRow(QStringView name);
// The row of NameColourTable, if the number is one.
std::optional<NameColourRow> nameColour(int row);

} // namespace lumo
