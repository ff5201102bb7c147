// Support chat and reviews.
import { apiRequest, apiUpload } from "./apiRequest";
import { orLeftOut } from "./apiQuery";
import type {
  ReviewMineAnswer,
  ReviewsAnswer,
  ReviewSubmitAnswer,
  SupportConversation,
  SupportConversationsAnswer,
  SupportMessage,
  SupportPollAnswer,
} from "./apiTypes";

const post = (path: string, body?: unknown): Promise<unknown> => apiRequest(path, { method: "POST", body });

export const communityApi = {
  supportPoll: () => apiRequest<SupportPollAnswer>("/support/poll"),

  supportConversations: () => apiRequest<SupportConversationsAnswer>("/support/conversations"),

  supportConversationCreate: (title: string) =>
    apiRequest<SupportConversation>("/support/conversations/create", { method: "POST", body: { title } }),

  supportConversationRename: (id: number, title: string) => post("/support/conversations/rename", { id, title }),

  supportSend: (conversationId: number, body: string, replyToMessageId?: number | null) =>
    apiRequest<SupportMessage>("/support/send", {
      method: "POST",
      body: { conversation_id: conversationId, body, reply_to_message_id: orLeftOut(replyToMessageId) },
    }),

  supportMarkRead: (conversationId: number) => post("/support/mark_read", { conversation_id: conversationId }),

  reviews: () => apiRequest<ReviewsAnswer>("/reviews"),

  reviewMine: () => apiRequest<ReviewMineAnswer>("/reviews/mine"),

  reviewSubmit: (rating: number, body: string, image?: Blob | null) => {
    const form = new FormData();
    form.append("rating", String(rating));
    form.append("body", body);
    if (image) form.append("image", image);
    return apiUpload<ReviewSubmitAnswer>("/reviews/submit", form);
  },
};
