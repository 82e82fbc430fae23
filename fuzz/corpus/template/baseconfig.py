# -*- coding: utf-8 -*-
# Settings of the translation bot. lumoSetup writes config.py from this file;
# edit the settings in lumoSetup rather than in config.py.

# Channel the bot watches, and the bot's own account
Twitch_Channel = 'Channel_ID'
Trans_Username = 'Trans_ID'
Trans_OAUTH = 'oauth:OAUTHKEY'

# Colour of the chatter's name in translated lines
TRANS_TEXT_COLOR = 'TransColor'

# Default target language, and the target for chat already in that language
lang_TransToHome = BaseLang
lang_HomeToOther = SetLang

# Show the chatter's name / the language pair (ja > en) in translated lines
Show_ByName = %SBN%
Show_ByLang = %SBV%

# Languages that are not translated
Ignore_Lang = %IgnoreLang%
# Users whose chat is not translated
Ignore_Users = %IgnoreUsers%
# Lines containing these words are not translated
Ignore_Line = %IgnoreLine%
# Words deleted from translated text
Delete_Words = %DeleteWords%

# Read-aloud: before / after translation, the engine, and the only languages read aloud
gTTS_In = %GTTSI%
gTTS_Out = %GTTSO%
TTS_Kind = %GTTSK%
ReadOnlyTheseLang = %ROTL%
%CEVIO% = '%SNAME%'

# Translation service and the Google Apps Script web app (GoogleAppsScript only)
Translator = %SITE%
GAS_URL = %GAS%

# Debug output of the bot
Debug = %DBG%
