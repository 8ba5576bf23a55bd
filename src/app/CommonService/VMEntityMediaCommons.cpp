/*
 * Maps media records with snake-case keys to entities. The outer table takes a count and a list,
 * and each list element is loaded through the long table of the record class. Every member of a
 * record is text, so JSON numbers and booleans are stored as their text. The tables are function
 * statics: the first call builds them, and later calls return the same object.
 */
#include "app/CommonService/VMEntityMediaCommons.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMEntityMediaCommon::entityClass() {
  using T = VMEntityMediaCommon;
  using P = VMProps<T>;
  // Some keys and members are easy to mix up. "media_id" fills mid, while "mediaid" fills the
  // separate member mediaid. "score" fills stars, and "r_time" fills rinfo. The three names come
  // from "name_cn" (name), "name_ot" (oname) and "name_en" (name_en). A property's own name works
  // as a key as well, so one reply should not carry both forms with different values: which one
  // stays is not fixed.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaCommon", &VMEntityBase::entityClass(),
                               {P::text("mid", &T::mid, "media_id"),
                                P::text("mtype", &T::mtype, "media_type"),
                                P::text("name", &T::name, "name_cn"),
                                P::text("picture", &T::picture, "poster_url_l"),
                                P::text("votenum", &T::votenum, "vote_number"),
                                P::text("lactor", &T::lactor, "lead_actor"),
                                P::text("compere", &T::compere),
                                P::text("director", &T::director),
                                P::text("cates", &T::cates, "categories"),
                                P::text("rinfo", &T::rinfo, "r_time"),
                                P::text("r_country", &T::r_country, "countries"),
                                P::text("plots", &T::plots),
                                P::text("stars", &T::stars, "score"),
                                P::text("behind", &T::behind),
                                P::text("upinfo", &T::upinfo),
                                P::text("program_type", &T::program_type),
                                P::text("template_type", &T::template_type),
                                P::text("web_only", &T::web_only, "use_web_play"),
                                P::text("oname", &T::oname, "name_ot"),
                                P::text("notwatch", &T::notwatch),
                                P::text("karma", &T::karma),
                                P::text("mediaid", &T::mediaid),
                                P::text("name_en", &T::name_en),
                                P::text("shareurl", &T::shareurl),
                                P::text("totalplaynum", &T::totalplaynum),
                                P::text("torrentdesc", &T::torrentdesc),
                                P::text("app_verify", &T::app_verify)});
  return c;
}

const VMEntityClass& VMEntityMediaCommons::entityClass() {
  using T = VMEntityMediaCommons;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // The list uses the strict rule of VmpEntityRules, so swapping it for P::list would change which
  // input is accepted.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaCommons", &VMEntityBase::entityClass(),
                               {P::text("total_related_number", &T::total_related_number),
                                R::strictList<VMEntityMediaCommon>("list", &T::list)});
  return c;
}
