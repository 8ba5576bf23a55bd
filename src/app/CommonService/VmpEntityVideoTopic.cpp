/*
 * Builds a video topic's property table and finds the position of a video in the topic's list.
 */
#include "app/CommonService/VmpEntityVideoTopic.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VmpEntityVideoTopic::entityClass() {
  using T = VmpEntityVideoTopic;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // listOrEmpty stores an empty list for a "videos" value of the wrong kind; a missing key runs no
  // loader, so the list then stays nil.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityVideoTopic", &VMEntityBase::entityClass(),
      {P::text("topicId", &T::topicId, "id"), P::text("name", &T::name),
       P::text("focus", &T::focus), P::text("still", &T::still), P::text("poster", &T::poster),
       P::text("aword", &T::aword), P::text("brief", &T::brief), P::text("total", &T::total),
       R::listOrEmpty<VmpEntityRelateVideo>("videos", &T::videos)});
  return c;
}

std::int64_t
VmpEntityVideoTopic::indexWithVideoId(const std::optional<std::string>& videoId) const {
  // Without the nil id check, a nil id would equal the nil videoId of an entry that has none and
  // return its index.
  if (!videos || !videoId) return -1;
  for (size_t i = 0; i < videos->size(); ++i)
    if ((*videos)[i] && (*videos)[i]->videoId == videoId) return static_cast<std::int64_t>(i);
  return -1;
}
