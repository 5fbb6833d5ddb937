#pragma once

// The fixed texts of the program's boxes, word for word as users know them.
namespace Messages {

inline constexpr char TypeUrlCorrectly[] = "Please type URL correctly";
// The Break handler has always written "Type" with a capital.
inline constexpr char BreakTypeUrlCorrectly[] = "Please Type URL correctly";

inline constexpr char DownloadError[] = "Download error, please check your internet connection and retry";

inline constexpr char YouTubeNotFound[] = "The YouTube URL is not correct, Please Retype URL";
inline constexpr char MetacafeNotFound[] = "The Metacafe Video URL is not correct, Please Retype URL";
inline constexpr char BreakNotFound[] = "The Break URL is not correct, Please Retype URL";

// Followed by the full path in double quotes, ". " and the system's reason.
inline constexpr char CannotCreateFile[] = "Cannot create file ";
inline constexpr char CannotOpenFile[] = "Cannot open file ";
inline constexpr char CannotCreateFolder[] = "Cannot create folder ";

inline constexpr char SuccessCaption[] = "Congratulation";
inline constexpr char SuccessStart[] = "Download finished. The video is saved as ";
inline constexpr char SuccessEnd[] = ". Do you want to open the folder to view the video?";

}  // namespace Messages
