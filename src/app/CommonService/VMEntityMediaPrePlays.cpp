/*
 * Maps a list of videos, each with its play addresses, to entities. The wrapper has a single row,
 * and each element of its list is loaded through the table of the video class.
 */
#include "app/CommonService/VMEntityMediaPrePlays.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMEntityMediaPrePlay::entityClass() {
  using T = VMEntityMediaPrePlay;
  using P = VMProps<T>;
  // timeLen is the one number row: "90" arrives as 90, and text that is no decimal gives nil. The
  // addresses come from the "cdn_" keys, for example "cdn_hd" for HDvdPlayUrl.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaPrePlay", &VMEntityBase::entityClass(),
      {P::text("serialID", &T::serialID, "serialid"), P::text("videoID", &T::videoID, "video_id"),
       P::text("videoType", &T::videoType, "video_type"),
       P::text("videoName", &T::videoName, "video_name"),
       P::text("updateTime", &T::updateTime, "r_time"),
       P::number("timeLen", &T::timeLen, "timelen"), P::text("taskName", &T::taskName, "taskname"),
       P::text("totalPlayNum", &T::totalPlayNum, "total_play_number"),
       P::text("defaultClarity", &T::defaultClarity, "cdn_default_clarity"),
       P::text("tvPlayUrl", &T::tvPlayUrl, "cdn_tv"),
       P::text("DvdPlayUrl", &T::DvdPlayUrl, "cdn_dvd"),
       P::text("HDvdPlayUrl", &T::HDvdPlayUrl, "cdn_hd"),
       P::text("SuperDvdPlayUrl", &T::SuperDvdPlayUrl, "cdn_super_dvd")});
  return c;
}

const VMEntityClass& VMEntityMediaPrePlays::entityClass() {
  using T = VMEntityMediaPrePlays;
  using R = VmpEntityRules<T>;
  // The JSON key is "list", although the property is called PrePlays.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaPrePlays", &VMEntityBase::entityClass(),
      {R::strictList<VMEntityMediaPrePlay>("PrePlays", &T::PrePlays, "list")});
  return c;
}
