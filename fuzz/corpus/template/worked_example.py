a = 'Channel_ID'
b = %SBN%